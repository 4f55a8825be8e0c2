// The serial port: a COM port opened by number and configured for the logger. Its device is
// whatever the name stands for below the communications API (serial/comm.h): the system's
// serial port, a device server, a test's device. The records and the handle of that API
// are the implementation's (commport.cpp) and show nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/device_opener.h"
#include "serial/communicator.h"

class COMMPORT final : public PortChannel {
 public:
  COMMPORT();
  // A port whose devices `opener` opens, rather than the table of transports in place (empty:
  // that table).
  explicit COMMPORT(CommDeviceOpener opener);
  ~COMMPORT();
  COMMPORT(const COMMPORT&) = delete;
  COMMPORT& operator=(const COMMPORT&) = delete;

  int IsOpen() override;
  int Write(const void* bytes, int count) override;
  int Read(void* buffer, int count) override;
  int BytesAvailable() override;
  void Close() override;
  int SetBreak() override;
  int ClearBreak() override;
  int SetDtr() override;
  int ClearDtr() override;
  int SetRts() override;
  int ClearRts() override;
  int SetBaudRate(int baudRate) override;
  std::uint32_t GetBaudRate() override;
  int PurgeTransmit() override;
  int GetTimeouts(ChannelTimeouts& timeouts) override;
  int SetTimeouts(ChannelTimeouts timeouts) override;
  void WaitForInput(std::uint32_t ms) override;
  int ConnectionLost() override;

  // Opens COM<portNumber> as "COM<n>:", or failing that as "\\.\COM<n>".
  int OpenPort(std::uint8_t portNumber, int baudRate) override;
  int OpenDevice(const char* deviceName, int baudRate) override;
  const DeviceFailure& OpenFailure() const override;
  ResolvedDevice Device() override;
  DeviceSide& Side() override;

 private:
  // The port's state in the communications API's own records (Dcb, DeviceHandle, CommStatus,
  // CommProperties, PortNumber) and what COMMPORT keeps beside them.
  struct Channel;
  std::unique_ptr<Channel> State;

  // Opens and configures a device by name: 1 on success, else 0 and the port closed.
  int Open(const char* deviceName, int baudRate);
  std::uint32_t UpdateCommStatus();
  void Fetch(std::uint32_t count, std::uint32_t waitMs);
  int ApplyDcb();
  int Escape(std::uint32_t function);
  void MarkLost();
};

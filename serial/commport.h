// The serial port: a COM port opened by number and configured for the logger.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/communicator.h"

class COMMPORT final : public Communicator {
 public:
  COMMPORT();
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
  int GetTimeouts(COMMTIMEOUTS& timeouts) override;
  int SetTimeouts(COMMTIMEOUTS timeouts) override;
  void WaitForInput(std::uint32_t ms) override;
  int ConnectionLost() override;

  // Opens COM<portNumber> as "COM<n>:", or failing that as "\\.\COM<n>".
  int OpenPort(std::uint8_t portNumber, int baudRate);
  // Closes whatever is open, then opens a device by its own name.
  int OpenDevice(const char* deviceName, int baudRate);

  // Why the last Open failed, from the operating system, or empty.
  const std::string& OpenFailure() const { return LastOpenFailure; }

 private:
  // Opens and configures a device by name: 1 on success, else 0 and the port closed.
  int Open(const char* deviceName, int baudRate);
  DWORD UpdateCommStatus();
  std::size_t PendingBytes() const { return PendingTail - PendingHead; }
  void Fetch(DWORD count, std::uint32_t waitMs);
  int ApplyDcb();
  int Escape(DWORD function);
  void MarkLost();

  DCB Dcb;
  HANDLE DeviceHandle;
  COMSTAT CommStatus;
  COMMPROP CommProperties;
  std::uint8_t PortNumber;
  bool Lost = false;
  // Bytes read from the driver that Read has not taken yet: what ended the last wait, or
  // what one read fetched while the reader takes a byte at a time.
  std::array<unsigned char, 512> Pending{};
  std::size_t PendingHead = 0;
  std::size_t PendingTail = 0;
  COMMTIMEOUTS CurrentTimeouts{};
  std::string LastOpenFailure;
};

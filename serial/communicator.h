// The byte channel to the logger. COMMPORT is the one real implementation; tests script their
// own. The first sixteen operations are the channel proper; the next two let the reader wait
// without spinning and tell silence from a device that has gone away, and the last hands over
// what the device has beside them (devices/device_side.h), as the device has it.
#pragma once

#include <cstdint>

#include "devices/device_failure.h"
#include "devices/device_side.h"
#include "ports/resolved_device.h"

// A channel's five time-outs in milliseconds, as a serial driver keeps them (the record that
// GetTimeouts and SetTimeouts carry).
struct ChannelTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

class Communicator {
 public:
  virtual int IsOpen() = 0;
  virtual int Write(const void* bytes, int count) = 0;
  virtual int Read(void* buffer, int count) = 0;
  virtual int BytesAvailable() = 0;
  virtual void Close() = 0;
  virtual int SetBreak() = 0;
  virtual int ClearBreak() = 0;
  virtual int SetDtr() = 0;
  virtual int ClearDtr() = 0;
  virtual int SetRts() = 0;
  virtual int ClearRts() = 0;
  virtual int SetBaudRate(int baudRate) = 0;
  virtual std::uint32_t GetBaudRate() = 0;
  virtual int PurgeTransmit() = 0;
  virtual int GetTimeouts(ChannelTimeouts& timeouts) = 0;
  virtual int SetTimeouts(ChannelTimeouts timeouts) = 0;

  // Blocks until received bytes are waiting, the device has gone away, or `ms` have passed.
  virtual void WaitForInput(std::uint32_t ms) = 0;
  // 1 once the device behind an open channel has stopped answering (an unplugged adapter).
  virtual int ConnectionLost() = 0;
  // What the open channel's device has beside the channel's calls: its notes, why it went, how
  // much of the pause before the next command byte had passed at the logger when the last
  // write returned (0 on a cable; more or less on a network link). Not open: no device's.
  virtual DeviceSide& Side() { return NoDeviceSide(); }

 protected:
  // A channel is always destroyed through its own class, never through this interface.
  ~Communicator() = default;
};

// A channel that is opened by the name of its device, as the capture run opens its port.
class PortChannel : public Communicator {
 public:
  // Opens COM<portNumber>.
  virtual int OpenPort(std::uint8_t portNumber, int baudRate) = 0;
  // Closes whatever is open, then opens a device by its own name.
  virtual int OpenDevice(const char* deviceName, int baudRate) = 0;
  // Why the last open failed: its kind, and the words from the operating system or the device
  // (none when it did not fail).
  virtual const DeviceFailure& OpenFailure() const = 0;
  // What the open channel's device is, as its name was resolved (the device behind COM<n>, an
  // address).
  virtual ResolvedDevice Device() = 0;

 protected:
  ~PortChannel() = default;
};

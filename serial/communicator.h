// The byte channel to the logger. COMMPORT is the one real implementation; tests script their
// own. The first sixteen operations are the channel proper; the last two let the reader wait
// without spinning and tell silence from a device that has gone away.
#pragma once

#include <cstdint>

#include "platform/comm.h"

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
  virtual int GetTimeouts(COMMTIMEOUTS& timeouts) = 0;
  virtual int SetTimeouts(COMMTIMEOUTS timeouts) = 0;

  // Blocks until received bytes are waiting, the device has gone away, or `ms` have passed.
  virtual void WaitForInput(std::uint32_t ms) = 0;
  // 1 once the device behind an open channel has stopped answering (an unplugged adapter).
  virtual int ConnectionLost() = 0;

 protected:
  // A channel is always destroyed through its own class, never through this interface.
  ~Communicator() = default;
};

// The device behind a communications handle, on every system: the one seam under COMMPORT. A
// device is a transport, picked by the opener (devices/device_opener.h) from the scheme of the
// name it is to open: a serial port (termios on POSIX, kernel32 on Windows), a device server
// over the network (RFC 2217 or raw TCP), or a test's. Each call returns false on failure and
// keeps why (Failure), for the handle table to take.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/comm_types.h"
#include "devices/device_failure.h"

// Where a device tells what happens on its link that its calls do not show (a device server's
// negotiation), for a trace of the wire.
class LineEvents {
 public:
  virtual ~LineEvents() = default;
  virtual void Event(std::string_view words) = 0;
};

class CommDevice {
 public:
  virtual ~CommDevice() = default;
  virtual bool GetProperties(comm::COMMPROP& properties) = 0;
  virtual bool Setup(comm::DWORD inQueue, comm::DWORD outQueue) = 0;
  virtual bool GetState(comm::DCB& dcb) = 0;
  virtual bool SetState(const comm::DCB& dcb) = 0;
  virtual bool ClearError(comm::DWORD& errors, comm::COMSTAT& status) = 0;
  // Reads and writes keep the handle's Win32 time-outs (see PlanRead).
  virtual bool Read(void* buffer, comm::DWORD count, comm::DWORD& read,
                    const comm::COMMTIMEOUTS& timeouts) = 0;
  virtual bool Write(const void* buffer, comm::DWORD count, comm::DWORD& written,
                     const comm::COMMTIMEOUTS& timeouts) = 0;
  virtual bool Escape(comm::DWORD function) = 0;
  virtual bool Purge(comm::DWORD flags) = 0;
  // New time-outs for the handle: a device whose driver keeps them (kernel32's) is told; the
  // others read them from each Read and Write.
  virtual bool SetTimeouts(const comm::COMMTIMEOUTS& /*timeouts*/) { return true; }
  // What the device has to say of itself since it was last asked, for the operator and the
  // record (a device server that set another speed, a link that sets none).
  virtual std::vector<std::string> TakeNotes() { return {}; }
  // Once a call failed because the device went: why, in a sentence of its own; empty where the
  // program's own words for a lost device say it (a port that went away).
  virtual std::string LossWords() const { return {}; }
  // How much of the pause before the next command byte had passed at the logger when the last
  // write returned, in ms: 0 where a write returns as the byte leaves for the line (a port); on
  // a network link what the way there and back makes up for, less a guard (below 0 where the
  // guard is the more).
  virtual int PausePassedMs() const { return 0; }
  // Tells `events` (nullptr: no one) from now on what happens on the link beyond the calls.
  virtual void TellLineEvents(LineEvents* /*events*/) {}

  // Why the last call that returned false failed.
  const DeviceFailure& Failure() const { return Failed; }

 protected:
  // Keeps why the call failed: false, for the call to return.
  bool Fail(DeviceFailure failure) {
    Failed = std::move(failure);
    return false;
  }

 private:
  DeviceFailure Failed;
};

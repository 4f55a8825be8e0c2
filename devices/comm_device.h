// The device behind a communications handle, on every system: the one seam under COMMPORT. A
// device is a transport, picked by the opener (devices/device_opener.h) from the scheme of the
// name it is to open: a serial port (termios on POSIX, kernel32 on Windows), a device server
// over the network (RFC 2217 or raw TCP), or a test's. Each call returns false on failure and
// keeps why (Failure), for the handle table to take. What is not a Win32 call is its side
// (devices/device_side.h).
#pragma once

#include <utility>

#include "devices/comm_types.h"
#include "devices/device_failure.h"
#include "devices/device_side.h"

class CommDevice : public DeviceSide {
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

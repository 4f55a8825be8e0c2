// The device behind a communications handle on POSIX. The termios implementation is the real
// one; tests install an opener that hands out scripted devices for chosen names.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/comm.h"

class CommDevice {
 public:
  virtual ~CommDevice() = default;
  // Each returns false with errno set on failure.
  virtual bool GetProperties(COMMPROP& properties) = 0;
  virtual bool Setup(DWORD inQueue, DWORD outQueue) = 0;
  virtual bool GetState(DCB& dcb) = 0;
  virtual bool SetState(const DCB& dcb) = 0;
  virtual bool ClearError(DWORD& errors, COMSTAT& status) = 0;
  virtual bool Read(void* buffer, DWORD count, DWORD& read, const COMMTIMEOUTS& timeouts) = 0;
  virtual bool Write(const void* buffer, DWORD count, DWORD& written,
                     const COMMTIMEOUTS& timeouts) = 0;
  virtual bool Escape(DWORD function) = 0;
  virtual bool Purge(DWORD flags) = 0;
};

// Opens the device at a resolved path; nullptr with errno set when it cannot.
using CommDeviceOpener = std::function<std::unique_ptr<CommDevice>(const std::string& path)>;

// Replaces the opener (nullptr restores the termios one). For tests.
void InstallCommDeviceOpener(CommDeviceOpener opener);

// The termios opener, for an installed opener that wants to pass real paths through.
std::unique_ptr<CommDevice> OpenTermiosDevice(const std::string& path);

// The device behind a communications handle, on every system: the one seam under COMMPORT.
// CreateFileA finds the device for a name (platform/comm.h): a device a test installed, else
// the system's serial port (kernel32's on Windows, termios on POSIX). Each call returns false
// on failure and says why with SetCommFailure, or else through errno.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/comm_types.h"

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
};

// Opens the device that a resolved name stands for (CommDevicePath); nullptr, with the reason
// set, when it cannot.
using CommDeviceOpener = std::function<std::unique_ptr<CommDevice>(const std::string& name)>;

// Replaces the opener (nullptr restores the system's). For tests.
void InstallCommDeviceOpener(CommDeviceOpener opener);

// The system's own serial port (or a network connection) at a resolved name, for an installed
// opener that passes real names through.
std::unique_ptr<CommDevice> OpenSystemCommDevice(const std::string& name);

// Why a device's call (or an open) failed: the Win32 error code GetLastError gives COMMPORT,
// and the words for people. A device that says nothing leaves errno, which counts instead.
void SetCommFailure(comm::DWORD code, const std::string& words);
// The Win32 code and the words for a POSIX errno, as the handles report them.
comm::DWORD Win32ErrorOf(int error);
std::string WordsForCommErrno(int error);

// What a read with Win32 time-outs does, as a plain decision from the time-outs and the count:
// whether it waits for a first byte, how long the whole read may take, and how long the line
// may be quiet after a byte before the read ends. The termios device and the test devices
// carry out reads by this plan.
struct ReadPlan {
  // False: the read takes what is there and returns at once.
  bool WaitsForFirstByte = true;
  // The longest the whole read may take; nothing: no limit.
  std::optional<std::uint64_t> TotalMs;
  // Once a byte has come: the read ends when the line stays quiet this long.
  std::optional<comm::DWORD> QuietMs;
  // The read ends as soon as it holds any byte.
  bool EndsWithFirstBytes = false;

  // No limit of any kind: the read waits until every byte asked for has come.
  bool WaitsForEveryByte() const { return WaitsForFirstByte && !TotalMs && !QuietMs; }
};

ReadPlan PlanRead(const comm::COMMTIMEOUTS& timeouts, comm::DWORD count);

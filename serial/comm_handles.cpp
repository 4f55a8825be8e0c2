// The communications API on every system: each Win32 call by its own name (in namespace comm),
// over a table of open handles, each handle a CommDevice with its Win32 time-outs. The device
// is the only thing that differs between the systems and between a port and a test. The table
// keeps what GetLastError reports, as Win32 keeps it, for each thread: a device's failure is
// taken from the device that failed.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "devices/comm_device.h"
#include "devices/device_opener.h"
#include "serial/comm.h"
#include "text/quoted_name.h"

namespace comm {
namespace {

// The Win32 code GetLastError gives for a failure of that kind.
DWORD Win32CodeOf(const DeviceFailure& failure) {
  if (failure.Win32Code != 0) return failure.Win32Code;
  switch (failure.What) {
    case DeviceFailure::Kind::None:
      return 0;
    case DeviceFailure::Kind::NoDevice:
      return ERROR_FILE_NOT_FOUND;
    case DeviceFailure::Kind::AccessDenied:
      return ERROR_ACCESS_DENIED;
    case DeviceFailure::Kind::InUse:
      return ERROR_SHARING_VIOLATION;
    case DeviceFailure::Kind::BadHandle:
      return ERROR_INVALID_HANDLE;
    case DeviceFailure::Kind::InvalidArgument:
      return ERROR_INVALID_PARAMETER;
    case DeviceFailure::Kind::NotSupported:
      return ERROR_NOT_SUPPORTED;
    case DeviceFailure::Kind::Gone:
      return ERROR_DEVICE_NOT_CONNECTED;
    case DeviceFailure::Kind::NotAnAddress:
      return ERROR_BAD_DEVICE;
    case DeviceFailure::Kind::Other:
      return ERROR_GEN_FAILURE;
  }
  return ERROR_GEN_FAILURE;
}

// The last failure of this thread's calls: what GetLastError says, the kind, the words, the
// device.
struct LastFailure {
  DWORD Code = 0;
  DeviceFailure::Kind What = DeviceFailure::Kind::None;
  std::string Words;
};
thread_local LastFailure last;
thread_local std::string lastName;

BOOL Fail(const DeviceFailure& failure) {
  last = {Win32CodeOf(failure), failure.What, failure.Words};
  return 0;
}

// Why the device's call failed; a device that failed without saying why is taken to have gone.
DeviceFailure FailureOf(const CommDevice& device) {
  if (device.Failure().Failed()) return device.Failure();
  return {DeviceFailure::Kind::Gone, std::strerror(EIO)};
}

// A call the table itself refuses: a handle it does not hold, an argument it cannot take.
BOOL Refuse(DeviceFailure::Kind kind, int error) { return Fail({kind, std::strerror(error)}); }
BOOL BadHandle() { return Refuse(DeviceFailure::Kind::BadHandle, EBADF); }
BOOL BadArgument() { return Refuse(DeviceFailure::Kind::InvalidArgument, EINVAL); }

struct HandleEntry {
  std::unique_ptr<CommDevice> Device;
  COMMTIMEOUTS Timeouts{};
  ResolvedDevice Opened;
};

class HandleTable {
 public:
  HANDLE Add(std::unique_ptr<CommDevice> device, ResolvedDevice opened) {
    auto entry = std::make_unique<HandleEntry>();
    entry->Device = std::move(device);
    entry->Opened = std::move(opened);
    HANDLE handle = entry.get();
    const std::lock_guard<std::mutex> lock(Guard);
    Entries.emplace(handle, std::move(entry));
    return handle;
  }

  HandleEntry* Find(HANDLE handle) {
    const std::lock_guard<std::mutex> lock(Guard);
    const auto found = Entries.find(handle);
    return found == Entries.end() ? nullptr : found->second.get();
  }

  bool Remove(HANDLE handle) {
    std::unique_ptr<HandleEntry> doomed;
    {
      const std::lock_guard<std::mutex> lock(Guard);
      const auto found = Entries.find(handle);
      if (found == Entries.end()) return false;
      doomed = std::move(found->second);
      Entries.erase(found);
    }
    return true;
  }

 private:
  std::mutex Guard;
  std::unordered_map<HANDLE, std::unique_ptr<HandleEntry>> Entries;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Runs `call` on the device behind `handle`; the device's failure becomes the thread's last
// error.
template <typename Call>
BOOL WithDevice(HANDLE handle, Call call) {
  HandleEntry* open = Handles().Find(handle);
  if (open == nullptr) return BadHandle();
  if (!call(*open)) return Fail(FailureOf(*open->Device));
  last = {};
  return 1;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  return CreateFileThrough(OpenDevice, fileName, desiredAccess, creationDisposition);
}

HANDLE CreateFileThrough(const CommDeviceOpener& opener, LPCSTR fileName, DWORD desiredAccess,
                         DWORD creationDisposition) {
  // What COMMPORT asks for, and all it may ask for: an existing device, read and written,
  // exclusively, synchronously.
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING ||
      (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0) {
    BadArgument();
    return INVALID_HANDLE_VALUE;
  }
  const ResolvedDevice device = DeviceOfCommName(fileName);
  lastName = device.Text;
  DeviceFailure failure;
  std::unique_ptr<CommDevice> opened = opener(device, failure);
  if (!opened) {
    Fail(failure.Failed() ? failure
                          : DeviceFailure{DeviceFailure::Kind::NoDevice, std::strerror(ENOENT)});
    return INVALID_HANDLE_VALUE;
  }
  last = {};
  return Handles().Add(std::move(opened), device);
}

BOOL CloseHandle(HANDLE handle) { return Handles().Remove(handle) ? 1 : BadHandle(); }

BOOL GetCommProperties(HANDLE handle, COMMPROP* properties) {
  if (properties == nullptr) return BadArgument();
  return WithDevice(handle,
                    [&](HandleEntry& open) { return open.Device->GetProperties(*properties); });
}

BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
  return WithDevice(handle,
                    [&](HandleEntry& open) { return open.Device->Setup(inQueue, outQueue); });
}

BOOL GetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) return BadArgument();
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->GetState(*dcb); });
}

BOOL SetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) return BadArgument();
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->SetState(*dcb); });
}

BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT* status) {
  DWORD flags = 0;
  COMSTAT state{};
  const BOOL ok =
      WithDevice(handle, [&](HandleEntry& open) { return open.Device->ClearError(flags, state); });
  if (errors != nullptr) *errors = flags;
  if (status != nullptr) *status = state;
  return ok;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read,
              LPOVERLAPPED /*overlapped*/) {
  DWORD moved = 0;
  const BOOL ok =
      buffer == nullptr && toRead > 0 ? BadArgument() : WithDevice(handle, [&](HandleEntry& open) {
        return open.Device->Read(buffer, toRead, moved, open.Timeouts);
      });
  if (read != nullptr) *read = moved;
  return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED /*overlapped*/) {
  DWORD moved = 0;
  const BOOL ok =
      buffer == nullptr && toWrite > 0 ? BadArgument() : WithDevice(handle, [&](HandleEntry& open) {
        return open.Device->Write(buffer, toWrite, moved, open.Timeouts);
      });
  if (written != nullptr) *written = moved;
  return ok;
}

BOOL EscapeCommFunction(HANDLE handle, DWORD function) {
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->Escape(function); });
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->Purge(flags); });
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  if (timeouts == nullptr) return BadArgument();
  return WithDevice(handle, [&](HandleEntry& open) {
    *timeouts = open.Timeouts;
    return true;
  });
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  if (timeouts == nullptr) return BadArgument();
  return WithDevice(handle, [&](HandleEntry& open) {
    if (!open.Device->SetTimeouts(*timeouts)) return false;
    open.Timeouts = *timeouts;
    return true;
  });
}

DWORD GetLastError() { return last.Code; }

void SetLastError(DWORD error) {
  if (error == 0) {
    last = {};
    return;
  }
  last = {error, DeviceFailure::Kind::Other, "error " + std::to_string(error)};
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  // wsprintfA writes at most 1024 characters and the terminator.
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, 1025, format, arguments);
  va_end(arguments);
  return written;
}

ResolvedDevice OpenedDevice(HANDLE handle) {
  HandleEntry* open = Handles().Find(handle);
  return open == nullptr ? ResolvedDevice::Named("") : open->Opened;
}

DeviceSide& SideOf(HANDLE handle) {
  HandleEntry* open = Handles().Find(handle);
  return open == nullptr ? NoDeviceSide() : *open->Device;
}

DeviceFailure LastCommFailure() {
  if (last.Code == 0) return {};
  return {last.What, lastName.empty() ? last.Words : QuotedName(lastName) + ": " + last.Words,
          last.Code};
}

}  // namespace comm

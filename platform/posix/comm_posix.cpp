// The communications API on POSIX: each Win32 call by its own name, over a table of open
// handles, each handle a CommDevice (termios_device.cpp) with its Win32 time-outs.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/comm.h"
#include "platform/posix/comm_device.h"
#include "platform/posix/comm_names.h"
#include "text/quoted_name.h"

namespace {

// Carries Win32 serial calls over to CommDevice objects. CreateFileA translates the name, opens a
// device and puts it in the handle table; the later calls find it there through WithDevice, and
// CloseHandle takes it out again. Failures are kept as an errno value per thread, which
// GetLastError translates to a Win32 code and LastCommErrorText to words. Both must therefore be
// asked on the thread whose call failed, before another call there replaces the value.
thread_local int lastErrno = 0;
thread_local std::string lastPath;

DWORD Win32ErrorOf(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTTY:
      return ERROR_NOT_SUPPORTED;
    case EIO:
      return ERROR_DEVICE_NOT_CONNECTED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Returns FALSE so that a caller can record the error and leave in one statement. CreateFileA
// ignores the result, because its failure value is INVALID_HANDLE_VALUE.
BOOL Fail(int error) {
  lastErrno = error;
  return FALSE;
}

struct HandleEntry {
  std::unique_ptr<CommDevice> Device;
  COMMTIMEOUTS Timeouts{};
};

// Owns the open devices. The lock covers only the map, not the work done on a device.
class HandleTable {
 public:
  HANDLE Add(std::unique_ptr<CommDevice> device) {
    auto entry = std::make_unique<HandleEntry>();
    entry->Device = std::move(device);
    // The handle is the entry's own address, taken before the pointer is moved into the map. The
    // entry lives on the heap, so the address holds when the map grows.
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
    // Declared outside the locked block, so the device is destroyed after the lock is released and
    // a slow close does not hold up calls on other handles.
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

// A static inside the function exists from its first use, whatever the order in which files are
// initialised. No lock guards it, so install an opener before other threads open ports.
CommDeviceOpener& InstalledOpener() {
  static CommDeviceOpener opener;
  return opener;
}

// Runs `call` on the device behind `handle`, turning errno into the thread's last error.
template <typename Call>
BOOL WithDevice(HANDLE handle, Call call) {
  HandleEntry* open = Handles().Find(handle);
  if (open == nullptr) return Fail(EBADF);
  // Cleared so that an errno left by some earlier call is not taken for this one's.
  errno = 0;
  // A device that fails without setting errno is reported as EIO, so a failure never reads as
  // error 0.
  if (!call(*open)) return Fail(errno != 0 ? errno : EIO);
  lastErrno = 0;
  return TRUE;
}

}  // namespace

void InstallCommDeviceOpener(CommDeviceOpener opener) { InstalledOpener() = std::move(opener); }

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  // Only an existing device can be opened, and read or write access must be asked for; other
  // requests fail before the name is looked at.
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING ||
      (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0) {
    Fail(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = CommDevicePath(fileName);
  // Set before the first check that can refuse the path, so that LastCommErrorText can name a port
  // that did not open.
  lastPath = path;
  // Through a dead simulator's link lies somebody else's terminal, or nothing.
  if (IsLeftBySimulator(path)) {
    Fail(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  errno = 0;
  std::unique_ptr<CommDevice> device =
      InstalledOpener() ? InstalledOpener()(path) : OpenTermiosDevice(path);
  if (!device) {
    Fail(errno != 0 ? errno : ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  lastErrno = 0;
  return Handles().Add(std::move(device));
}

BOOL CloseHandle(HANDLE handle) { return Handles().Remove(handle) ? TRUE : Fail(EBADF); }

BOOL GetCommProperties(HANDLE handle, COMMPROP* properties) {
  if (properties == nullptr) return Fail(EINVAL);
  return WithDevice(handle,
                    [&](HandleEntry& open) { return open.Device->GetProperties(*properties); });
}

BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
  return WithDevice(handle,
                    [&](HandleEntry& open) { return open.Device->Setup(inQueue, outQueue); });
}

BOOL GetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) return Fail(EINVAL);
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->GetState(*dcb); });
}

BOOL SetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) return Fail(EINVAL);
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->SetState(*dcb); });
}

BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT* status) {
  DWORD flags = 0;
  COMSTAT state{};
  const BOOL ok =
      WithDevice(handle, [&](HandleEntry& open) { return open.Device->ClearError(flags, state); });
  // Both results are filled in on failure too: with a bad handle the caller gets zeros, not stale
  // values.
  if (errors != nullptr) *errors = flags;
  if (status != nullptr) *status = state;
  return ok;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read,
              LPOVERLAPPED /*overlapped*/) {
  DWORD moved = 0;
  const BOOL ok =
      buffer == nullptr && toRead > 0 ? Fail(EINVAL) : WithDevice(handle, [&](HandleEntry& open) {
        return open.Device->Read(buffer, toRead, moved, open.Timeouts);
      });
  // Written on failure as well, so bytes the device counted before an error are not lost to the
  // caller.
  if (read != nullptr) *read = moved;
  return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED /*overlapped*/) {
  DWORD moved = 0;
  const BOOL ok =
      buffer == nullptr && toWrite > 0 ? Fail(EINVAL) : WithDevice(handle, [&](HandleEntry& open) {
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
  if (timeouts == nullptr) return Fail(EINVAL);
  // The time-outs live in the handle's entry, not in the device; ReadFile and WriteFile pass them
  // along with each call.
  return WithDevice(handle, [&](HandleEntry& open) {
    *timeouts = open.Timeouts;
    return true;
  });
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  if (timeouts == nullptr) return Fail(EINVAL);
  return WithDevice(handle, [&](HandleEntry& open) {
    open.Timeouts = *timeouts;
    return true;
  });
}

// Translated only when asked: ENOENT and ENODEV both become ERROR_FILE_NOT_FOUND here, while
// LastCommErrorText can still tell them apart.
DWORD GetLastError() { return Win32ErrorOf(lastErrno); }

void SetLastError(DWORD error) { lastErrno = error == 0 ? 0 : EIO; }

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  // wsprintfA writes at most 1024 characters and the terminator.
  va_list arguments;
  va_start(arguments, format);
  // The size counts the terminator: 1024 characters and one more byte.
  const int written = std::vsnprintf(buffer, 1025, format, arguments);
  va_end(arguments);
  return written;
}

std::string LastCommErrorText() {
  if (lastErrno == 0) return {};
  std::string reason;
  switch (lastErrno) {
    case EACCES:
    case EPERM:
      reason = "Permission denied: is your user in the dialout group?";
      break;
    case EBUSY:
      reason = "Device or resource busy: another program holds the port";
      break;
    case ENOTTY:
      reason = "not a serial device";
      break;
    case EIO:
      reason = "Input/output error: the device has gone away";
      break;
    default:
      reason = std::strerror(lastErrno);
      break;
  }
  // The path is the one this thread last tried to open; without one, the reason stands alone.
  return lastPath.empty() ? reason : QuotedName(lastPath) + ": " + reason;
}

// The communications API on every system: each Win32 call by its own name (in namespace comm),
// over a table of open handles, each handle a CommDevice with its Win32 time-outs. The device
// is the only thing that differs between the systems and between a port and a test.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "devices/comm_device.h"
#include "serial/comm.h"
#include "text/quoted_name.h"

namespace comm {
namespace {

// The last failure of this thread's calls: what GetLastError says, the words, the device.
struct Failure {
  DWORD Code = 0;
  std::string Words;
};
thread_local Failure last;
thread_local bool failureSet = false;
thread_local std::string lastName;

BOOL Fail(DWORD code, std::string words) {
  last = {code, std::move(words)};
  return 0;
}

BOOL FailFromErrno(int error) {
  if (error == 0) error = EIO;
  return Fail(Win32ErrorOf(error), WordsForCommErrno(error));
}

struct HandleEntry {
  std::unique_ptr<CommDevice> Device;
  COMMTIMEOUTS Timeouts{};
  std::string Name;
};

class HandleTable {
 public:
  HANDLE Add(std::unique_ptr<CommDevice> device, std::string name) {
    auto entry = std::make_unique<HandleEntry>();
    entry->Device = std::move(device);
    entry->Name = std::move(name);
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

CommDeviceOpener& InstalledOpener() {
  static CommDeviceOpener opener;
  return opener;
}

// Runs `call` on the device behind `handle`; its failure becomes the thread's last error.
template <typename Call>
BOOL WithDevice(HANDLE handle, Call call) {
  HandleEntry* open = Handles().Find(handle);
  if (open == nullptr) return FailFromErrno(EBADF);
  errno = 0;
  failureSet = false;
  if (!call(*open)) return failureSet ? 0 : FailFromErrno(errno);
  last = {};
  return 1;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  const CommDeviceOpener& installed = InstalledOpener();
  return CreateFileThrough(installed ? installed : CommDeviceOpener(OpenSystemCommDevice), fileName,
                           desiredAccess, creationDisposition);
}

HANDLE CreateFileThrough(const CommDeviceOpener& opener, LPCSTR fileName, DWORD desiredAccess,
                         DWORD creationDisposition) {
  // What COMMPORT asks for, and all it may ask for: an existing device, read and written,
  // exclusively, synchronously.
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING ||
      (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0) {
    FailFromErrno(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  const std::string name = CommDevicePath(fileName);
  lastName = name;
  errno = 0;
  failureSet = false;
  std::unique_ptr<CommDevice> device = opener(name);
  if (!device) {
    if (!failureSet) FailFromErrno(errno != 0 ? errno : ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  last = {};
  return Handles().Add(std::move(device), name);
}

BOOL CloseHandle(HANDLE handle) { return Handles().Remove(handle) ? 1 : FailFromErrno(EBADF); }

BOOL GetCommProperties(HANDLE handle, COMMPROP* properties) {
  if (properties == nullptr) return FailFromErrno(EINVAL);
  return WithDevice(handle,
                    [&](HandleEntry& open) { return open.Device->GetProperties(*properties); });
}

BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
  return WithDevice(handle,
                    [&](HandleEntry& open) { return open.Device->Setup(inQueue, outQueue); });
}

BOOL GetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) return FailFromErrno(EINVAL);
  return WithDevice(handle, [&](HandleEntry& open) { return open.Device->GetState(*dcb); });
}

BOOL SetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) return FailFromErrno(EINVAL);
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
  const BOOL ok = buffer == nullptr && toRead > 0
                      ? FailFromErrno(EINVAL)
                      : WithDevice(handle, [&](HandleEntry& open) {
                          return open.Device->Read(buffer, toRead, moved, open.Timeouts);
                        });
  if (read != nullptr) *read = moved;
  return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED /*overlapped*/) {
  DWORD moved = 0;
  const BOOL ok = buffer == nullptr && toWrite > 0
                      ? FailFromErrno(EINVAL)
                      : WithDevice(handle, [&](HandleEntry& open) {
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
  if (timeouts == nullptr) return FailFromErrno(EINVAL);
  return WithDevice(handle, [&](HandleEntry& open) {
    *timeouts = open.Timeouts;
    return true;
  });
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  if (timeouts == nullptr) return FailFromErrno(EINVAL);
  return WithDevice(handle, [&](HandleEntry& open) {
    if (!open.Device->SetTimeouts(*timeouts)) return false;
    open.Timeouts = *timeouts;
    return true;
  });
}

DWORD GetLastError() { return last.Code; }

void SetLastError(DWORD error) {
  last = {error, error == 0 ? std::string() : "error " + std::to_string(error)};
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  // wsprintfA writes at most 1024 characters and the terminator.
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, 1025, format, arguments);
  va_end(arguments);
  return written;
}

std::vector<std::string> TakeCommNotes(HANDLE handle) {
  HandleEntry* open = Handles().Find(handle);
  return open == nullptr ? std::vector<std::string>() : open->Device->TakeNotes();
}

std::string CommDeviceName(HANDLE handle) {
  HandleEntry* open = Handles().Find(handle);
  return open == nullptr ? std::string() : open->Name;
}

std::string CommLossWords(HANDLE handle) {
  HandleEntry* open = Handles().Find(handle);
  return open == nullptr ? std::string() : open->Device->LossWords();
}

std::string LastCommErrorText() {
  if (last.Code == 0) return {};
  return lastName.empty() ? last.Words : QuotedName(lastName) + ": " + last.Words;
}

}  // namespace comm

void InstallCommDeviceOpener(CommDeviceOpener opener) {
  comm::InstalledOpener() = std::move(opener);
}

void SetCommFailure(comm::DWORD code, const std::string& words) {
  comm::last = {code, words};
  comm::failureSet = true;
}

comm::DWORD Win32ErrorOf(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return comm::ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return comm::ERROR_ACCESS_DENIED;
    case EBUSY:
    case EWOULDBLOCK:
      return comm::ERROR_SHARING_VIOLATION;
    case EBADF:
      return comm::ERROR_INVALID_HANDLE;
    case EINVAL:
      return comm::ERROR_INVALID_PARAMETER;
    case ENOTTY:
      return comm::ERROR_NOT_SUPPORTED;
    case EIO:
      return comm::ERROR_DEVICE_NOT_CONNECTED;
    default:
      return comm::ERROR_GEN_FAILURE;
  }
}

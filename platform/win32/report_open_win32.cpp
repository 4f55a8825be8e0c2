// The report's open on Windows: appending, and a new file made only where nothing exists, so
// an existing report is never emptied. The path is UTF-8, opened through the wide API. A name
// that is no link is opened without following one (FILE_FLAG_OPEN_REPARSE_POINT), and refused
// if it turned into one on the way.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/device_names.h"
#include "platform/folder.h"
#include "platform/report_open.h"
#include "platform/win32_wide_text.h"

namespace {

// How often a name that turns into a link between the look and the open is looked at again.
constexpr int kLooks = 8;

// A lock on one byte far beyond any report's end: Windows locks keep others from reading and
// writing the bytes they cover, and nobody reads there.
constexpr DWORD kHoldOffsetLow = 0;
constexpr DWORD kHoldOffsetHigh = 0x7FFF0000;

// The C library's words for what the system said, as _wfopen would have given them.
std::string WordsOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return std::strerror(ENOENT);
    case ERROR_TOO_MANY_OPEN_FILES:
      return std::strerror(EMFILE);
    case ERROR_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_IO_DEVICE:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
      return std::strerror(EIO);
    default:
      return std::strerror(EACCES);
  }
}

enum class Opening { Opened, BecameALink, Failed };

// Opens `path` for appending, creating it when nothing is there; with `followLink` false a
// link at the name is not followed and the open is refused if it met one.
Opening OpenAppending(const std::wstring& path, bool followLink, std::FILE*& stream,
                      std::string& reason) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = WordsOf(GetLastError());
    return Opening::Failed;
  }
  // A name may lead to a device by ways the name rule does not see (a link to one): nothing is
  // written to what is no file on a disk.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    reason = "a device, not a file";
    return Opening::Failed;
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!followLink && (!GetFileInformationByHandle(file, &facts) ||
                      (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    CloseHandle(file);
    return Opening::BecameALink;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    reason = std::strerror(errno != 0 ? errno : EMFILE);
    return Opening::Failed;
  }
  stream = _fdopen(fd, "ab");
  if (stream == nullptr) {
    _close(fd);
    reason = std::strerror(errno != 0 ? errno : EMFILE);
    return Opening::Failed;
  }
  return Opening::Opened;
}

// `name` in `holder`: a link is followed when `followLinks` and it was not planted there by
// another user; never else.
std::FILE* OpenIn(const FolderHandle& holder, const std::wstring& path, const std::string& name,
                  bool followLinks, std::string& reason) {
  for (int look = 0; look < kLooks; ++look) {
    const bool link = holder.KindOf(name) == NameKind::Link;
    if (link && !followLinks) {
      reason = "a symbolic link, which is not followed here";
      return nullptr;
    }
    if (link && holder.IsPlantedLink(name)) {
      reason = "a link of another user's in a folder that others may write: it is not followed";
      return nullptr;
    }
    std::FILE* stream = nullptr;
    switch (OpenAppending(path, link, stream, reason)) {
      case Opening::Opened:
        return stream;
      case Opening::Failed:
        return nullptr;
      case Opening::BecameALink:
        break;
    }
  }
  reason = "it keeps changing: another program is at work on it";
  return nullptr;
}

// A name Windows takes for a device wherever it stands: refused before anything is opened.
bool NamesADevice(const std::string& path, std::string& reason) {
  const std::optional<std::string> device = WindowsDeviceOfPath(path);
  if (device) reason = DeviceNameRefusal(*device);
  return device.has_value();
}

}  // namespace

std::optional<std::string> SystemDeviceOfPath(std::string_view path) {
  return WindowsDeviceOfPath(path);
}

std::FILE* OpenReportForAppending(const std::string& path, std::string& reason) {
  if (NamesADevice(path, reason)) return nullptr;
  FolderHandle holder;
  std::string name;
  std::string ignored;
  if (!FolderHandle::OpenHolderOf(path, holder, name, ignored)) {
    // No folder to look in (or a folder's own name): the open says what is wrong.
    std::FILE* stream = nullptr;
    return OpenAppending(WideFromUtf8(path), true, stream, reason) == Opening::Opened ? stream
                                                                                      : nullptr;
  }
  return OpenIn(holder, WideFromUtf8(path), name, true, reason);
}

std::FILE* OpenReportForAppending(const FolderHandle& folder, const std::string& name,
                                  std::string& reason) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos) {
    reason = "not a name of a file in the folder";
    return nullptr;
  }
  if (NamesADevice(name, reason)) return nullptr;
  return OpenIn(folder, folder.Wide + WideFromUtf8(name), name, false, reason);
}

ReportHold HoldReport(std::FILE* stream) {
  if (stream == nullptr) return ReportHold::NotOffered;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  OVERLAPPED at{};
  at.Offset = kHoldOffsetLow;
  at.OffsetHigh = kHoldOffsetHigh;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return ReportHold::Held;
  }
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? ReportHold::HeldElsewhere
                                                                    : ReportHold::NotOffered;
}

void ReleaseReport(std::FILE* stream) {
  if (stream == nullptr) return;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  OVERLAPPED at{};
  at.Offset = kHoldOffsetLow;
  at.OffsetHigh = kHoldOffsetHigh;
  UnlockFileEx(file, 0, 1, 0, &at);
}

bool ReportPosition(std::FILE* stream, std::uint64_t& position) {
  if (stream == nullptr) return false;
  const __int64 at = _telli64(_fileno(stream));
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

bool ReportFileSize(std::FILE* stream, std::uint64_t& size) {
  struct _stat64 info {};
  if (stream == nullptr || _fstat64(_fileno(stream), &info) != 0 ||
      (info.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool TruncateReport(std::FILE* stream, std::uint64_t size) {
  return stream != nullptr && _chsize_s(_fileno(stream), static_cast<__int64>(size)) == 0;
}

namespace {

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Only a file on a disk keeps what is written to it; a console or a device has nothing to
// flush.
bool IsDiskFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION facts{};
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &facts) &&
         (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Win32ReportDisk final : public ReportDisk {
 public:
  bool SyncReport(std::FILE* stream, std::string& reason) override {
    const HANDLE file = HandleOf(stream);
    if (!IsDiskFile(file)) return true;
    if (FlushFileBuffers(file)) return true;
    reason = WordsOf(GetLastError());
    return false;
  }

  bool SyncEntryAt(const std::string& path, std::FILE* stream, std::string& reason) override {
    if (!IsDiskFile(HandleOf(stream))) return true;
    FolderHandle holder;
    std::string name;
    std::string ignored;
    // A folder that cannot be looked at again (moved away during the capture): the file's own
    // flush has written NTFS's log, which holds its entry.
    if (!FolderHandle::OpenHolderOf(path, holder, name, ignored)) return true;
    return holder.SyncNames(reason);
  }

  bool SyncEntryIn(const FolderHandle& folder, std::FILE* stream, std::string& reason) override {
    if (!IsDiskFile(HandleOf(stream))) return true;
    return folder.SyncNames(reason);
  }
};

}  // namespace

ReportDisk& SystemReportDisk() {
  static Win32ReportDisk disk;
  return disk;
}

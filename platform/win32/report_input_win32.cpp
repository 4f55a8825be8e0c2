// Reading a report on Windows: the C library's descriptors in binary mode, the path in UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/report_input.h"
#include "platform/win32_wide_text.h"

// Standard input is not owned, so it stays open for the rest of the process.
ReportInput::~ReportInput() {
  if (Owned && Descriptor >= 0) _close(Descriptor);
}

// Takes "-" as standard input. Only folders and character devices are refused, so a pipe passes
// here, though OpenRegularFile refuses it. After a refusal the descriptor stays set and the
// destructor closes it if it is owned.
bool ReportInput::Open(const std::string& path, std::string& reason) {
  const bool standardInput = path == "-";
  if (standardInput) {
    Descriptor = _fileno(stdin);
    // In text mode the runtime would turn CR LF into LF and take a Ctrl-Z byte for the end of
    // input.
    _setmode(Descriptor, _O_BINARY);
  } else {
    Descriptor = _wopen(WideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY);
  }
  Owned = !standardInput;
  if (Descriptor < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct _stat64 info {};
  if (_fstat64(Descriptor, &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  const unsigned kind = info.st_mode & _S_IFMT;
  if (kind == _S_IFDIR) {
    reason = "a folder, not a report file";
    return false;
  }
  if (kind == _S_IFCHR) {
    reason = standardInput ? "standard input is a console or device, not a report: pipe one in "
                             "or give its name"
                           : "a device, not a report file";
    return false;
  }
  return true;
}

// Returns the bytes read, which may be fewer than asked for, 0 at the end, or -1 with the reason
// set.
long ReportInput::Read(char* buffer, std::size_t size, std::string& reason) {
  const int got = _read(Descriptor, buffer, static_cast<unsigned>(size));
  if (got < 0) reason = std::strerror(errno);
  return got;
}

bool ReportInput::OpenRegularFile(const std::string& path, std::string& reason) {
  Descriptor = _wopen(WideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY);
  Owned = true;
  struct _stat64 info {};
  if (Descriptor < 0 || _fstat64(Descriptor, &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  const unsigned kind = info.st_mode & _S_IFMT;
  if (kind != _S_IFREG) {
    reason = kind == _S_IFDIR   ? "a folder, not a report file"
             : kind == _S_IFCHR ? "a device, not a report file"
                                : "not a regular file";
    return false;
  }
  return true;
}

InputOpening ReportInput::Open(const FolderEntry& entry, std::string& reason) {
  // The walk gives a file on Windows its whole path as its name.
  if (OpenRegularFile(entry.Name, reason)) return InputOpening::Opened;
  // OpenRegularFile leaves the descriptor set when it opens something and then refuses it, so a
  // negative one means that the open itself failed.
  return Descriptor < 0 ? InputOpening::Failed : InputOpening::NoReport;
}

InputOpening ReportInput::OpenIn(const FolderHandle& folder, const std::string& name,
                                 std::string& reason) {
  Owned = true;
  const NameKind kind = folder.KindOf(name);
  if (kind != NameKind::File) {
    reason = kind == NameKind::Nothing ? std::strerror(ENOENT) : "not a regular file";
    return kind == NameKind::Other ? InputOpening::Failed : InputOpening::NoReport;
  }
  // Never through a link, even one planted between the look and the open.
  HANDLE file = CreateFileW((folder.Wide + WideFromUtf8(name)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // CreateFileW reports through GetLastError and not errno, so one fixed text stands for every
  // failure here.
  if (file == INVALID_HANDLE_VALUE) {
    reason = std::strerror(EACCES);
    return InputOpening::Failed;
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  // The flag above opens a link itself and not its target, so a link shows up in these attributes.
  // They are read from the open handle, so swapping the name afterwards changes nothing.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &facts) ||
      (facts.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    reason = "not a regular file";
    return InputOpening::NoReport;
  }
  // On success the descriptor takes over the handle, and _close ends both. CloseHandle is
  // therefore right only on the failure path.
  Descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (Descriptor < 0) {
    CloseHandle(file);
    reason = std::strerror(errno != 0 ? errno : EMFILE);
    return InputOpening::Failed;
  }
  return InputOpening::Opened;
}

bool ReportInput::Rewind() { return _lseeki64(Descriptor, 0, SEEK_SET) == 0; }

// Gives false for a pipe, which has no size to know beforehand, and leaves `size` untouched.
bool ReportInput::Size(std::uint64_t& size) const {
  struct _stat64 info {};
  if (_fstat64(Descriptor, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// Counts from the start of the file. A seek past the end succeeds too: in a file of 100 bytes,
// offset 500 gives true and the next Read returns 0.
bool ReportInput::SeekTo(std::uint64_t offset) {
  return _lseeki64(Descriptor, static_cast<__int64>(offset), SEEK_SET) ==
         static_cast<__int64>(offset);
}

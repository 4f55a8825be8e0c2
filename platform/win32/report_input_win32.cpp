// Reading a report on Windows: the C library's descriptors in binary mode, the path in UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/folder_walk.h"
#include "platform/report_input.h"
#include "platform/win32_wide_text.h"

ReportInput::~ReportInput() {
  if (Owned && Descriptor >= 0) _close(Descriptor);
}

bool ReportInput::Open(const std::string& path, std::string& reason) {
  const bool standardInput = path == "-";
  if (standardInput) {
    Descriptor = _fileno(stdin);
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
  return Descriptor < 0 ? InputOpening::Failed : InputOpening::NoReport;
}

bool ReportInput::Rewind() { return _lseeki64(Descriptor, 0, SEEK_SET) == 0; }

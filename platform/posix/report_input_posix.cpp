// Reading a report on POSIX: open(2) and read(2), with the kind of file checked first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/wait.h"
#include "platform/report_input.h"

namespace {

const char* WhyNotReadable(mode_t mode, bool standardInput) {
  if (S_ISDIR(mode)) return "a folder, not a report file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return standardInput ? "standard input is a terminal or device, not a report: pipe one in "
                           "or give its name"
                         : "a device, not a report file";
  }
  if (S_ISSOCK(mode)) return "a socket, not a report file";
  return nullptr;
}

}  // namespace

ReportInput::~ReportInput() {
  if (Owned && Descriptor >= 0) close(Descriptor);
}

bool ReportInput::Open(const std::string& path, std::string& reason) {
  const bool standardInput = path == "-";
  // A FIFO opens once a writer has it: it is read as the stream it is.
  Descriptor = standardInput ? STDIN_FILENO : RetryInterrupted([&] {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  });
  Owned = !standardInput;
  if (Descriptor < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(Descriptor, &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (const char* why = WhyNotReadable(info.st_mode, standardInput)) {
    reason = why;
    return false;
  }
  return true;
}

long ReportInput::Read(char* buffer, std::size_t size, std::string& reason) {
  const ssize_t got = RetryInterrupted([&] { return read(Descriptor, buffer, size); });
  if (got < 0) reason = std::strerror(errno);
  return static_cast<long>(got);
}

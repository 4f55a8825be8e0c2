// The report's open on POSIX: one open(2) with O_APPEND | O_CREAT does what "append, else
// write" means, without a moment in which an existing report could be emptied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/report_open.h"

namespace {

const char* WhyNotAReport(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISBLK(mode)) return "a disk device, not a file";
  if (S_ISDIR(mode)) return "a folder, not a file";
  return nullptr;
}

std::FILE* Refuse(int fd, std::string& reason, const std::string& why) {
  if (fd >= 0) close(fd);
  reason = why;
  return nullptr;
}

}  // namespace

std::FILE* OpenReportForAppending(const std::string& path, std::string& reason) {
  // Non-blocking, so that a FIFO without a reader fails (ENXIO) instead of waiting for one.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (error == ENXIO && stat(path.c_str(), &info) == 0 && WhyNotAReport(info.st_mode)) {
      return Refuse(-1, reason, WhyNotAReport(info.st_mode));
    }
    return Refuse(-1, reason, std::strerror(error));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) return Refuse(fd, reason, std::strerror(errno));
  if (const char* why = WhyNotAReport(info.st_mode)) return Refuse(fd, reason, why);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Refuse(fd, reason, std::strerror(errno));
  }
  std::FILE* stream = fdopen(fd, "ab");
  if (stream == nullptr) return Refuse(fd, reason, std::strerror(errno));
  return stream;
}

bool ReportFileSize(std::FILE* stream, std::uint64_t& size) {
  struct stat info {};
  if (stream == nullptr || fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool TruncateReport(std::FILE* stream, std::uint64_t size) {
  return stream != nullptr && ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

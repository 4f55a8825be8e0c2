// The report's open on POSIX: one open(2) with O_APPEND | O_CREAT does what "append, else
// write" means, without a moment in which an existing report could be emptied. The name is
// looked at and opened in the folder that holds it, so that what was looked at is what is
// opened.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_names.h"
#include "platform/folder.h"
#include "platform/posix/planted_link.h"
#include "platform/posix/wait.h"
#include "platform/report_open.h"

namespace {

constexpr int kReportFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// How often a name that turns into a link between the look and the open is looked at again.
constexpr int kLooks = 8;

#ifdef O_PATH
constexpr int kPassThrough = O_PATH;
#else
constexpr int kPassThrough = O_RDONLY;
#endif

const char* WhyNotAReport(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISBLK(mode)) return "a disk device, not a file";
  // A terminal, a serial port, /dev/null: the report would go down a line or nowhere.
  if (S_ISCHR(mode)) return "a device, not a file";
  if (S_ISDIR(mode)) return "a folder, not a file";
  return nullptr;
}

std::FILE* Refuse(int fd, std::string& reason, const std::string& why) {
  if (fd >= 0) close(fd);
  reason = why;
  return nullptr;
}

// The open report as a stream, once it is known to be one that can take a report.
std::FILE* StreamOf(int fd, std::string& reason) {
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

// Why the open of `name` in `holder` failed.
std::string OpenFailure(int holder, const std::string& name, int error, int statFlags) {
  struct stat info {};
  // Non-blocking, so a FIFO without a reader fails (ENXIO) instead of waiting for one.
  if (error == ENXIO && fstatat(holder, name.c_str(), &info, statFlags) == 0 &&
      WhyNotAReport(info.st_mode)) {
    return WhyNotAReport(info.st_mode);
  }
  return std::strerror(error);
}

// `name` in the folder `holder`: a link is followed when `followLinks` and it was not planted
// by another user; never else.
std::FILE* OpenIn(int holder, const std::string& name, bool followLinks, std::string& reason) {
  for (int look = 0; look < kLooks; ++look) {
    struct stat facts {};
    struct stat folder {};
    const bool named = fstatat(holder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
    const bool link = named && S_ISLNK(facts.st_mode);
    if (link && !followLinks) {
      return Refuse(-1, reason, "a symbolic link, which is not followed here");
    }
    if (link && fstat(holder, &folder) == 0 && IsPlantedLinkIn(folder, facts)) {
      return Refuse(-1, reason,
                    "a symbolic link of another user's in a folder that everyone may write: it "
                    "is not followed");
    }
    // A device is refused before it is opened: opening a serial port alone raises its lines.
    struct stat target {};
    const bool seen = link ? fstatat(holder, name.c_str(), &target, 0) == 0 : named;
    if (seen) {
      if (const char* why = WhyNotAReport(link ? target.st_mode : facts.st_mode)) {
        return Refuse(-1, reason, why);
      }
    }
    // Anything but a link is opened only if it is still no link; what is opened is looked at
    // again, for the name may have changed since.
    const int follow = link ? 0 : O_NOFOLLOW;
    const int fd =
        RetryInterrupted([&] { return openat(holder, name.c_str(), kReportFlags | follow, 0666); });
    if (fd >= 0) return StreamOf(fd, reason);
    const int error = errno;
    if (follow != 0 && error == ELOOP) {
      if (!followLinks) {
        return Refuse(-1, reason, "a symbolic link, which is not followed here");
      }
      continue;
    }
    return Refuse(-1, reason, OpenFailure(holder, name, error, link ? 0 : AT_SYMLINK_NOFOLLOW));
  }
  return Refuse(-1, reason, "it keeps changing: another program is at work on it");
}

// The folder that holds the last name of `path`.
std::string HolderPathOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDotName(const std::string& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

std::optional<std::string> SystemDeviceOfPath(std::string_view /*path*/) { return std::nullopt; }

std::FILE* OpenReportForAppending(const std::string& path, std::string& reason) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (IsDotName(name)) {
    // A folder's name: refused as the open finds it.
    const int fd = RetryInterrupted([&] { return open(path.c_str(), kReportFlags, 0666); });
    return fd < 0 ? Refuse(-1, reason, std::strerror(errno)) : StreamOf(fd, reason);
  }
  const std::string holderPath = HolderPathOf(path);
  // Only passed through, as open(2) of the whole path would: a folder that the user may
  // search and write but not read (a drop box) takes a report as before.
  const int holder = RetryInterrupted(
      [&] { return open(holderPath.c_str(), kPassThrough | O_DIRECTORY | O_CLOEXEC); });
  if (holder < 0) return Refuse(-1, reason, std::strerror(errno));
  std::FILE* stream = OpenIn(holder, name, true, reason);
  close(holder);
  return stream;
}

std::FILE* OpenReportForAppending(const FolderHandle& folder, const std::string& name,
                                  std::string& reason) {
  if (IsDotName(name) || name.find('/') != std::string::npos) {
    return Refuse(-1, reason, "not a name of a file in the folder");
  }
  return OpenIn(folder.Descriptor, name, false, reason);
}

ReportHold HoldReport(std::FILE* stream) {
  if (stream == nullptr) return ReportHold::NotOffered;
  const int fd = fileno(stream);
  if (RetryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return ReportHold::Held;
  return errno == EWOULDBLOCK ? ReportHold::HeldElsewhere : ReportHold::NotOffered;
}

void ReleaseReport(std::FILE* stream) {
  if (stream != nullptr) flock(fileno(stream), LOCK_UN);
}

bool ReportPosition(std::FILE* stream, std::uint64_t& position) {
  if (stream == nullptr) return false;
  const off_t at = lseek(fileno(stream), 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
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

namespace {

bool IsRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool Synced(int result, std::string& reason) {
  if (result == 0) return true;
  reason = std::strerror(errno);
  return false;
}

class PosixReportDisk final : public ReportDisk {
 public:
  bool SyncReport(std::FILE* stream, std::string& reason) override {
    const int fd = fileno(stream);
    if (!IsRegularFile(fd)) return true;
    return Synced(RetryInterrupted([&] { return fsync(fd); }), reason);
  }

  bool SyncEntryAt(const std::string& path, std::FILE* stream, std::string& reason) override {
    const int fd = fileno(stream);
    if (!IsRegularFile(fd)) return true;
    const std::string holderPath = HolderPathOf(path);
    const int holder = RetryInterrupted(
        [&] { return open(holderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (holder < 0) {
      // A folder the user may write but not read (a drop box), or one moved away during the
      // capture: the whole file system then, which holds the entry wherever it is now.
      return Synced(SyncWholeFileSystem(fd), reason);
    }
    const bool synced = Synced(RetryInterrupted([&] { return fsync(holder); }), reason);
    close(holder);
    return synced;
  }

  bool SyncEntryIn(const FolderHandle& folder, std::FILE* stream, std::string& reason) override {
    if (!IsRegularFile(fileno(stream))) return true;
    return folder.SyncNames(reason);
  }

 private:
  static int SyncWholeFileSystem(int fd) {
#ifdef __linux__
    return syncfs(fd);
#else
    (void)fd;
    sync();
    return 0;
#endif
  }
};

}  // namespace

ReportDisk& SystemReportDisk() {
  static PosixReportDisk disk;
  return disk;
}

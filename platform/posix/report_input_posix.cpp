// Reading a report on POSIX: open(2) and read(2), with the kind of file checked first.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/posix/found_folder.h"
#include "platform/posix/wait.h"
#include "platform/report_input.h"

namespace {

// Returns the refusal as a phrase for the user, or nullptr when the kind may be read. A FIFO gets
// nullptr here, since a stream is a valid report for the plain open; standardInput changes only
// the wording for a device, not the decision.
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

// The FIFO test has to come first: WhyNotReadable lets a FIFO through, so it would otherwise end
// in the vague "not a regular file".
const char* WhyNotARegularFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a report file";
  if (const char* why = WhyNotReadable(mode, false)) return why;
  return S_ISREG(mode) ? nullptr : "not a regular file";
}

// The kernel's own file systems: what looks like a file there is the system's state, and some
// of it is read for ever (/proc/kmsg) or changes the system when read.
bool OnTheSystemsOwnFileSystem(int fd) {
  struct statfs facts {};
  if (fstatfs(fd, &facts) != 0) return false;
  // f_type is signed, and where it is 32 bits wide a magic number with its top bit set would be
  // negative; the cast lets it match its case label.
  switch (static_cast<unsigned long>(facts.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case FUTEXFS_SUPER_MAGIC:
    case NSFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case 0x42494e4d:  // binfmt_misc
      return true;
    default:
      return false;
  }
}

// Blocking reads from here on: a regular file never waits.
bool Blocking(int fd) {
  // The present flags are read first so that only O_NONBLOCK is cleared and the others stay as
  // they were. On false, errno tells the callers why.
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

// Also closes a descriptor whose open was refused after the fact, which is why the opening methods
// return early without closing. Standard input is not owned and stays open for the rest of the
// process.
ReportInput::~ReportInput() {
  if (Owned && Descriptor >= 0) close(Descriptor);
}

// Only the exact name "-" means standard input; a file called that can still be given as "./-".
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

// O_NONBLOCK lets the open of a FIFO without a writer return at once, so that it is refused by its
// kind instead of hanging here. Blocking then removes the flag.
bool ReportInput::OpenRegularFile(const std::string& path, std::string& reason) {
  Descriptor = RetryInterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  Owned = true;
  struct stat info {};
  if (Descriptor < 0 || fstat(Descriptor, &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (const char* why = WhyNotARegularFile(info.st_mode)) {
    reason = why;
    return false;
  }
  if (!Blocking(Descriptor)) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

// Failed means the entry could not be opened or examined; NoReport means it was opened and turned
// out to be something else.
InputOpening ReportInput::Open(const FolderEntry& entry, std::string& reason) {
  if (!entry.Holder) {
    reason = "not a file found in a folder";
    return InputOpening::Failed;
  }
  Descriptor = entry.Holder->OpenIn(entry.Name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  Owned = true;
  struct stat info {};
  if (Descriptor < 0 || fstat(Descriptor, &info) != 0) {
    reason = std::strerror(errno);
    return InputOpening::Failed;
  }
  if (const char* why = WhyNotARegularFile(info.st_mode)) {
    reason = why;
    return InputOpening::NoReport;
  }
  // The mode cannot tell these apart, as files under /proc and /sys present themselves as regular.
  // The question is put to the open descriptor, before anything is read from it.
  if (OnTheSystemsOwnFileSystem(Descriptor)) {
    reason = "a file of the system's (on /proc, /sys or the like), not a report";
    return InputOpening::NoReport;
  }
  if (!Blocking(Descriptor)) {
    reason = std::strerror(errno);
    return InputOpening::Failed;
  }
  return InputOpening::Opened;
}

// Returns 0 at the end and -1 with the reason. A pipe may give fewer bytes than asked, so a short
// count is not the end.
long ReportInput::Read(char* buffer, std::size_t size, std::string& reason) {
  const ssize_t got = RetryInterrupted([&] { return read(Descriptor, buffer, size); });
  if (got < 0) reason = std::strerror(errno);
  return static_cast<long>(got);
}

InputOpening ReportInput::OpenIn(const FolderHandle& folder, const std::string& name,
                                 std::string& reason) {
  Descriptor = RetryInterrupted([&] {
    // With O_NOFOLLOW a link as the last part of the name fails with ELOOP, which becomes NoReport
    // below.
    return openat(folder.Descriptor, name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  Owned = true;
  if (Descriptor < 0) {
    reason = std::strerror(errno);
    // Nothing there, or a link: no report of the folder's.
    return errno == ENOENT || errno == ELOOP ? InputOpening::NoReport : InputOpening::Failed;
  }
  struct stat info {};
  if (fstat(Descriptor, &info) != 0) {
    reason = std::strerror(errno);
    return InputOpening::Failed;
  }
  if (const char* why = WhyNotARegularFile(info.st_mode)) {
    reason = why;
    return InputOpening::NoReport;
  }
  if (!Blocking(Descriptor)) {
    reason = std::strerror(errno);
    return InputOpening::Failed;
  }
  return InputOpening::Opened;
}

// False for a pipe or FIFO, which cannot seek: such input can be read only once.
bool ReportInput::Rewind() { return lseek(Descriptor, 0, SEEK_SET) == 0; }

// Asks the system at each call, so a report that is still growing shows its present size. On
// false, size is left untouched.
bool ReportInput::Size(std::uint64_t& size) const {
  struct stat info {};
  if (fstat(Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// A regular file accepts an offset past its end; the next read there returns 0.
bool ReportInput::SeekTo(std::uint64_t offset) {
  return lseek(Descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// Folders held open on POSIX: a descriptor of the folder, and every name in it reached with
// the *at() calls, never through a path that another user could change on the way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/folder.h"
#include "platform/posix/planted_link.h"
#include "platform/posix/wait.h"
#include "platform/unpredictable_name.h"
#include "text/quoted_name.h"

namespace {

std::string Words(int error) { return std::strerror(error != 0 ? error : EIO); }

// Writes the names in the folder `fd` through to the disk; `fd` may be one only passed
// through (O_PATH), which fsync does not take: the folder is then opened for it. 0, else the
// error.
int SyncNamesOf(int fd) {
  if (RetryInterrupted([&] { return fsync(fd); }) == 0) return 0;
  if (errno != EBADF) return errno;
  const int readable =
      RetryInterrupted([&] { return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A folder the user may write but not read (a drop box) cannot be opened to be synced: the
  // whole system's writes are, which takes its names with them.
  if (readable < 0) {
    if (errno != EACCES) return errno;
    sync();
    return 0;
  }
  const int error = RetryInterrupted([&] { return fsync(readable); }) == 0 ? 0 : errno;
  close(readable);
  return error;
}

// Makes the folder `name` in `holder` with its entry on the disk, so that what is later synced
// inside it is found after a power cut. 0 when it was made or was there already, else the
// error.
int MakeFolder(int holder, const std::string& name, mode_t mode) {
  if (mkdirat(holder, name.c_str(), mode) == 0) return SyncNamesOf(holder);
  return errno == EEXIST ? 0 : errno;
}

bool IsDotName(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// What the program makes is the user's alone: nobody else may write it.
constexpr mode_t kFolderMode = 0755;
// A file written whole: nobody else may write it, whatever the umask (which may take more).
constexpr mode_t kWholeFileMode = 0644;

// How often a name that changes between a look and an open is looked at again.
constexpr int kLooks = 8;

// The folders on the way to one are only passed through: as open(2) of the whole path, that
// needs the right to search them, not to read them.
#ifdef O_PATH
constexpr int kPassThrough = O_PATH;
#else
constexpr int kPassThrough = O_RDONLY;
#endif

std::string PlantedLinkReason(const std::string& shown) {
  return shown +
         " is a symbolic link of another user's in a folder that everyone may write: it is not "
         "followed";
}

}  // namespace

FolderHandle::~FolderHandle() {
  if (Descriptor >= 0) close(Descriptor);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : Descriptor(other.Descriptor), Shown(std::move(other.Shown)) {
  other.Descriptor = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (Descriptor >= 0) close(Descriptor);
    Descriptor = other.Descriptor;
    Shown = std::move(other.Shown);
    other.Descriptor = -1;
  }
  return *this;
}

bool FolderHandle::Open(const std::string& path, FolderHandle& folder, std::string& reason) {
  const int fd = RetryInterrupted(
      [&] { return open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    reason = errno == ENOTDIR ? "not a folder" : Words(errno);
    return false;
  }
  folder = FolderHandle();
  folder.Descriptor = fd;
  folder.Shown = path;
  return true;
}

namespace {

// The folder that holds a file a path names.
struct FilePlace {
  std::string Holder;  // "." for a file named without a folder
  std::string Shown;   // the holder as messages name it: as the user did, so nothing for "."
};

// Splits `path` into the folder that holds the file and the file's `name` in there; false when
// `path` names a folder, not a file.
bool PlaceOf(const std::string& path, FilePlace& place, std::string& name, std::string& reason) {
  const std::size_t slash = path.find_last_of('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (IsDotName(name)) {
    reason = "a folder, not a file";
    return false;
  }
  place.Holder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  place.Shown = slash == std::string::npos ? "" : place.Holder;
  return true;
}

}  // namespace

bool FolderHandle::OpenHolderOf(const std::string& path, FolderHandle& folder, std::string& name,
                                std::string& reason) {
  FilePlace place;
  if (!PlaceOf(path, place, name, reason)) return false;
  if (!Open(place.Holder, folder, reason)) {
    if (reason == Words(ENOENT)) reason = "its folder does not exist";
    return false;
  }
  folder.Shown = place.Shown;
  return true;
}

namespace {

// Enters `name` below `holder`, made when missing when `make` (else its absence is the
// reason): a link is followed unless it was planted, anything else is opened without following
// a link, and a name that turned into a link between the look and the open is looked at again.
// `access`: O_RDONLY for the folder itself, kPassThrough for one on the way to it.
bool EnterOrMake(int holder, const std::string& name, const std::string& shown, int access,
                 bool make, int& fd, std::string& reason) {
  for (int look = 0; look < kLooks; ++look) {
    struct stat facts {};
    if (fstatat(holder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        reason = QuotedName(shown) + ": " + Words(errno);
        return false;
      }
      if (!make) {
        reason = "its folder does not exist";
        return false;
      }
      if (const int error = MakeFolder(holder, name, kFolderMode); error != 0) {
        reason = "cannot make " + QuotedName(shown) + ": " + Words(error);
        return false;
      }
      continue;
    }
    struct stat above {};
    if (fstat(holder, &above) != 0) {
      reason = QuotedName(shown) + ": " + Words(errno);
      return false;
    }
    if (IsPlantedLinkIn(above, facts)) {
      reason = PlantedLinkReason(QuotedName(shown));
      return false;
    }
    const int follow = S_ISLNK(facts.st_mode) ? 0 : O_NOFOLLOW;
    fd = RetryInterrupted(
        [&] { return openat(holder, name.c_str(), access | O_DIRECTORY | O_CLOEXEC | follow); });
    if (fd >= 0) return true;
    if (follow != 0 && errno == ELOOP) continue;
    reason = errno == ENOTDIR ? QuotedName(shown) + " is not a folder"
                              : QuotedName(shown) + ": " + Words(errno);
    return false;
  }
  reason = QuotedName(shown) + " keeps changing: another program is at work on it";
  return false;
}

// The folder above: no name to look at, and no link on the way.
bool EnterAbove(int holder, const std::string& shown, int access, int& fd, std::string& reason) {
  fd = RetryInterrupted([&] { return openat(holder, "..", access | O_DIRECTORY | O_CLOEXEC); });
  if (fd >= 0) return true;
  reason = QuotedName(shown) + ": " + Words(errno);
  return false;
}

}  // namespace

namespace {

// The folder at `path`, each name on the way entered from the folder before it (see
// EnterOrMake), made when missing when `make`.
bool Walk(const std::string& path, bool make, int& fd, std::string& reason) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> names;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start && path.compare(start, end - start, ".") != 0) {
      names.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  int at = RetryInterrupted([&] {
    return open(absolute ? "/" : ".",
                (names.empty() ? O_RDONLY : kPassThrough) | O_DIRECTORY | O_CLOEXEC);
  });
  if (at < 0) {
    reason = Words(errno);
    return false;
  }
  std::string shown = absolute ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!shown.empty() && shown.back() != '/') shown += '/';
    shown += names[i];
    const int access = i + 1 == names.size() ? O_RDONLY : kPassThrough;
    int next = -1;
    const bool entered = names[i] == ".."
                             ? EnterAbove(at, shown, access, next, reason)
                             : EnterOrMake(at, names[i], shown, access, make, next, reason);
    close(at);
    if (!entered) return false;
    at = next;
  }
  fd = at;
  return true;
}

}  // namespace

bool FolderHandle::OpenOrMake(const std::string& path, FolderHandle& folder, std::string& reason) {
  int fd = -1;
  if (!Walk(path, true, fd, reason)) return false;
  folder = FolderHandle();
  folder.Descriptor = fd;
  folder.Shown = path;
  return true;
}

bool FolderHandle::OpenHolderOfOutput(const std::string& path, FolderHandle& folder,
                                      std::string& name, std::string& reason) {
  FilePlace place;
  if (!PlaceOf(path, place, name, reason)) return false;
  int fd = -1;
  if (!Walk(place.Holder, false, fd, reason)) return false;
  folder = FolderHandle();
  folder.Descriptor = fd;
  folder.Shown = place.Shown;
  return folder.TakesOutputAt(name, reason);
}

bool FolderHandle::OnlyTheUserMayChange(std::string& reason) const {
  // A file named without a folder lies in the current one.
  const std::string named = QuotedName(Shown.empty() ? "." : Shown);
  struct stat facts {};
  if (fstat(Descriptor, &facts) != 0) {
    reason = named + ": " + Words(errno);
    return false;
  }
  if (facts.st_uid != geteuid() && facts.st_uid != 0) {
    reason = named + " belongs to another user (user id " + std::to_string(facts.st_uid) + ")";
    return false;
  }
  if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // What takes that right away, on a line of its own to be copied.
    reason = named + " may be written by other users (" +
             ((facts.st_mode & S_IWOTH) != 0 ? "everyone" : "its group") +
             "); to take their right to write away:\n  chmod go-w " + named;
    return false;
  }
  return true;
}

bool FolderHandle::IsPlantedLink(const std::string& name) const {
  struct stat folder {};
  struct stat link {};
  return fstat(Descriptor, &folder) == 0 &&
         fstatat(Descriptor, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
         IsPlantedLinkIn(folder, link);
}

bool FolderHandle::IsOpen() const { return Descriptor >= 0; }

std::string FolderHandle::RealPath() const {
  char target[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(Descriptor);
  const ssize_t length = readlink(link.c_str(), target, PATH_MAX);
  if (length > 0 && target[0] == '/') return std::string(target, static_cast<std::size_t>(length));
  char* resolved = realpath(Shown.empty() ? "." : Shown.c_str(), nullptr);
  if (resolved == nullptr) return Shown;
  std::string real = resolved;
  std::free(resolved);
  return real;
}

std::string FolderHandle::PathOf(const std::string& name) const {
  if (Shown.empty()) return name;
  return Shown.back() == '/' ? Shown + name : Shown + "/" + name;
}

bool FolderHandle::OwnFolder(const std::string& name, FolderHandle& child,
                             std::string& reason) const {
  const std::string shown = QuotedName(PathOf(name));
  if (const int error = MakeFolder(Descriptor, name, 0700); error != 0) {
    reason = "cannot make " + shown + ": " + Words(error);
    return false;
  }
  const int fd = RetryInterrupted([&] {
    return openat(Descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) {
    const int error = errno;
    reason = KindOf(name) == NameKind::Link ? shown +
                                                  " is a symbolic link, not a folder of this "
                                                  "user's own"
                                            : shown + ": " + Words(error);
    return false;
  }
  struct stat facts {};
  // What others could change is no place for the user's files; the folder is held open from
  // here on, so the check stands for what is written into it.
  if (fstat(fd, &facts) != 0 || facts.st_uid != geteuid() ||
      (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    reason = shown + " is not a folder of this user's alone";
    return false;
  }
  child = FolderHandle();
  child.Descriptor = fd;
  child.Shown = PathOf(name);
  return true;
}

bool FolderHandle::Subfolder(const std::string& name, FolderHandle& child,
                             std::string& reason) const {
  const std::string shown = QuotedName(PathOf(name));
  if (IsDotName(name) || name.find('/') != std::string::npos) {
    reason = shown + " is not a name of a folder below " + QuotedName(Shown);
    return false;
  }
  if (const int error = MakeFolder(Descriptor, name, kFolderMode); error != 0) {
    reason = "cannot make " + shown + ": " + Words(error);
    return false;
  }
  const int fd = RetryInterrupted([&] {
    return openat(Descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) {
    const int error = errno;
    reason = KindOf(name) == NameKind::Link ? shown + " is a symbolic link, not a folder"
             : error == ENOTDIR             ? shown + " is not a folder"
                                            : shown + ": " + Words(error);
    return false;
  }
  child = FolderHandle();
  child.Descriptor = fd;
  child.Shown = PathOf(name);
  return true;
}

NameKind FolderHandle::KindOf(const std::string& name) const {
  struct stat facts {};
  if (fstatat(Descriptor, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? NameKind::Nothing : NameKind::Other;
  }
  if (S_ISLNK(facts.st_mode)) return NameKind::Link;
  if (S_ISDIR(facts.st_mode)) return NameKind::Directory;
  if (S_ISREG(facts.st_mode)) return NameKind::File;
  return NameKind::Other;
}

std::optional<FileId> FolderHandle::IdentityOf(const std::string& name) const {
  struct stat facts {};
  if (fstatat(Descriptor, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(facts.st_mode)) {
    return std::nullopt;
  }
  return FileId{static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

bool FolderHandle::ReadStart(const std::string& name, std::size_t limit, std::string& start) const {
  const int fd = RetryInterrupted([&] {
    return openat(Descriptor, name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) return false;
  struct stat facts {};
  const bool regular = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
  start.assign(regular ? limit : 0, '\0');
  std::size_t got = 0;
  while (regular && got < limit) {
    const ssize_t n = RetryInterrupted([&] { return read(fd, start.data() + got, limit - got); });
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  start.resize(got);
  return regular;
}

bool FolderHandle::UserMayWrite(const std::string& name) const {
  return KindOf(name) == NameKind::File &&
         faccessat(Descriptor, name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool FolderHandle::Names(std::vector<std::string>& names, std::string& reason) const {
  const int copy = fcntl(Descriptor, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    reason = Words(errno);
    if (copy >= 0) close(copy);
    return false;
  }
  rewinddir(listing);
  names.clear();
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!IsDotName(name)) names.push_back(name);
  }
  const int error = errno;
  closedir(listing);
  if (error != 0) {
    reason = Words(error);
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool FolderHandle::Remove(const std::string& name, std::string& reason) const {
  if (unlinkat(Descriptor, name.c_str(), 0) == 0) return true;
  reason = QuotedName(PathOf(name)) + ": " + Words(errno);
  return false;
}

bool FolderHandle::SyncNames(std::string& reason) const {
  const int error = SyncNamesOf(Descriptor);
  if (error == 0) return true;
  reason = QuotedName(Shown) + ": " + Words(error);
  return false;
}

int FileReplacement::CreateHidden(const FolderHandle& folder, const std::string& temporary) {
  // O_EXCL with O_NOFOLLOW: a name someone planted (a link, a FIFO, a file) is never opened.
  Descriptor = RetryInterrupted([&] {
    return openat(folder.Descriptor, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kWholeFileMode);
  });
  if (Descriptor < 0) return errno;
  // Held while it is written: another run that looks for leftovers leaves it alone. A new file
  // of the program's own cannot be held by anyone else yet.
  flock(Descriptor, LOCK_EX | LOCK_NB);
  return 0;
}

bool FileReplacement::IsTaken(int error) { return error == EEXIST; }

bool FileReplacement::Write(const char* bytes, std::size_t count) {
  while (Error == 0 && count > 0) {
    const ssize_t n = RetryInterrupted([&] { return write(Descriptor, bytes, count); });
    if (n <= 0) {
      Error = n < 0 ? errno : EIO;
      break;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return Error == 0;
}

bool FileReplacement::IsHeld() const { return Descriptor >= 0; }

int FileReplacement::FlushToDisk() {
  return RetryInterrupted([&] { return fsync(Descriptor); }) != 0 ? errno : 0;
}

int FileReplacement::CloseHeld() {
  const int closed = close(Descriptor);
  const int error = errno;
  Descriptor = -1;
  return closed != 0 ? error : 0;
}

int FileReplacement::RenameOverTarget() {
  if (renameat(Holder->Descriptor, Temporary.c_str(), Holder->Descriptor, Name.c_str()) != 0) {
    return errno;
  }
  // The rename is on the disk only with the folder's names: a power cut could otherwise bring
  // back the old file, or none. Renamed, the new file is no longer ours to take back.
  const int synced = SyncNamesOf(Holder->Descriptor);
  if (synced != 0) Temporary.clear();
  return synced;
}

std::string FileReplacement::ErrorWords(int error) { return Words(error); }

void FileReplacement::Abandon() {
  if (Descriptor >= 0) close(Descriptor);
  Descriptor = -1;
  if (Holder != nullptr && !Temporary.empty()) unlinkat(Holder->Descriptor, Temporary.c_str(), 0);
  Temporary.clear();
  Holder = nullptr;
}

void FileReplacement::RemoveIfLeftOver(const FolderHandle& folder, const std::string& entry) {
  const int fd = RetryInterrupted([&] {
    return openat(folder.Descriptor, entry.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) return;
  struct stat facts {};
  struct stat now {};
  const bool leftOver = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
                        facts.st_uid == geteuid() &&
                        std::time(nullptr) - facts.st_mtime > kLeftOverAgeSeconds &&
                        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                        // Still the file that was looked at.
                        fstatat(folder.Descriptor, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                        now.st_dev == facts.st_dev && now.st_ino == facts.st_ino;
  if (leftOver) unlinkat(folder.Descriptor, entry.c_str(), 0);
  close(fd);
}

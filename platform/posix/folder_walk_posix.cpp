// The walk on POSIX: each folder listed through a descriptor of its own and each name looked
// at relative to it (fstatat, openat), folders told apart by device and inode. Nothing costs
// more the deeper it lies: no path is resolved again from the top, no path grows too long.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/folder_walk.h"
#include "platform/posix/found_folder.h"
#include "platform/posix/wait.h"

// The folders of one walk that are open now: a few at a time, the least recently used let go.
class FolderTree {
 public:
  // Under the lock: the folder's descriptor, opened again when it was let go: through ".." of
  // an open folder a few levels below it (the walk and the reader come back up a deep tree),
  // or else down from the nearest open folder above it. -1 with errno when that fails or
  // another folder stands there now.
  int DescriptorOf(FoundFolder& folder) {
    if (folder.Descriptor < 0 && !OpenUpwards(folder) && !OpenDownwards(folder)) return -1;
    Touch(folder);
    LetGoOfTheOldest(folder);
    return folder.Descriptor;
  }

  void Forget(FoundFolder& folder) {
    const std::lock_guard<std::mutex> hold(Lock);
    if (folder.Descriptor >= 0) close(folder.Descriptor);
    folder.Descriptor = -1;
    Open.erase(std::remove(Open.begin(), Open.end(), &folder), Open.end());
  }

  void Track(FoundFolder& folder) {
    Open.push_back(&folder);
    Touch(folder);
    LetGoOfTheOldest(folder);
  }

  std::mutex Lock;

 private:
  // Enough for the folders a walk and its reader are in; a deep or wide tree opens a folder
  // again only where the order of the names leaves it.
  static constexpr std::size_t kMostOpen = 64;

  static bool IsTheOneFound(int fd, const FoundFolder& folder) {
    struct stat facts {};
    return fstat(fd, &facts) == 0 && facts.st_dev == folder.DeviceNumber &&
           facts.st_ino == folder.InodeNumber;
  }

  // From the open folder nearest below `folder`, when that is nearer than the nearest open
  // folder above it, one ".." at a time. False when there is none, or a ".." leads elsewhere (a
  // folder that was reached through a link).
  bool OpenUpwards(FoundFolder& folder) {
    std::size_t nearest = 0;
    for (const FoundFolder* at = folder.Parent.get(); at != nullptr && at->Descriptor < 0;
         at = at->Parent.get()) {
      ++nearest;
    }
    FoundFolder* below = nullptr;
    for (FoundFolder* open : Open) {
      if (open->Level <= folder.Level || open->Level - folder.Level > nearest) continue;
      const FoundFolder* at = open;
      while (at->Level > folder.Level) at = at->Parent.get();
      if (at == &folder) {
        below = open;
        nearest = open->Level - folder.Level;
      }
    }
    for (FoundFolder* at = below; at != nullptr && at != &folder; at = at->Parent.get()) {
      FoundFolder& above = *at->Parent;
      if (above.Descriptor >= 0) continue;
      const int fd = RetryInterrupted(
          [&] { return openat(at->Descriptor, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (fd < 0) return false;
      if (!IsTheOneFound(fd, above)) {
        close(fd);
        return false;
      }
      above.Descriptor = fd;
      Open.push_back(&above);
    }
    return below != nullptr;
  }

  // Down from the nearest open folder above `folder` (or from the folder named), by name.
  bool OpenDownwards(FoundFolder& folder) {
    std::vector<FoundFolder*> closed;
    FoundFolder* at = &folder;
    for (; at != nullptr && at->Descriptor < 0; at = at->Parent.get()) closed.push_back(at);
    int above = at != nullptr ? at->Descriptor : AT_FDCWD;
    for (auto next = closed.rbegin(); next != closed.rend(); ++next) {
      FoundFolder& opening = **next;
      const int fd = RetryInterrupted(
          [&] { return openat(above, opening.Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (fd < 0) return false;
      if (!IsTheOneFound(fd, opening)) {
        close(fd);
        errno = ESTALE;
        return false;
      }
      opening.Descriptor = fd;
      Open.push_back(&opening);
      above = fd;
    }
    return true;
  }

  void Touch(FoundFolder& folder) {
    const auto found = std::find(Open.begin(), Open.end(), &folder);
    if (found != Open.end()) std::rotate(found, found + 1, Open.end());
  }

  void LetGoOfTheOldest(const FoundFolder& keep) {
    while (Open.size() > kMostOpen) {
      FoundFolder* oldest = Open.front() == &keep ? Open[1] : Open.front();
      close(oldest->Descriptor);
      oldest->Descriptor = -1;
      Open.erase(std::find(Open.begin(), Open.end(), oldest));
    }
  }

  std::vector<FoundFolder*> Open;  // least recently used first
};

FoundFolder::FoundFolder(std::shared_ptr<FolderTree> tree, std::shared_ptr<FoundFolder> parent,
                         std::string name, dev_t device, ino_t inode)
    : Tree(std::move(tree)),
      Parent(std::move(parent)),
      Level(Parent ? Parent->Level + 1 : 0),
      Name(std::move(name)),
      DeviceNumber(device),
      InodeNumber(inode) {}

std::shared_ptr<FoundFolder> FoundFolder::Below(const std::shared_ptr<FoundFolder>& parent,
                                                std::string name, dev_t device, ino_t inode) {
  return std::make_shared<FoundFolder>(parent->Tree, parent, std::move(name), device, inode);
}

FoundFolder::~FoundFolder() { Tree->Forget(*this); }

int FoundFolder::OpenIn(const std::string& name, int flags) {
  const std::lock_guard<std::mutex> hold(Tree->Lock);
  const int folder = Tree->DescriptorOf(*this);
  if (folder < 0) return -1;
  return RetryInterrupted([&] { return openat(folder, name.c_str(), flags | O_CLOEXEC); });
}

std::shared_ptr<FoundFolder> FoundFolder::OpenRoot(const std::string& path) {
  const int fd =
      RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return nullptr;
  struct stat facts {};
  if (fstat(fd, &facts) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  auto root = std::make_shared<FoundFolder>(std::make_shared<FolderTree>(), nullptr, path,
                                            facts.st_dev, facts.st_ino);
  const std::lock_guard<std::mutex> hold(root->Tree->Lock);
  root->Descriptor = fd;
  root->Tree->Track(*root);
  return root;
}

namespace {

std::string Words(int error) { return std::strerror(error != 0 ? error : EIO); }

// The names in a folder, sorted by their bytes; false with errno set.
bool NamesIn(FoundFolder& folder, std::vector<std::string>& names) {
  const int fd = folder.OpenIn(".", O_RDONLY | O_DIRECTORY);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
  }
  const int error = errno;
  closedir(listing);
  errno = error;
  std::sort(names.begin(), names.end());
  return error == 0;
}

class Walk {
 public:
  Walk(std::vector<FolderEntry>& found, const std::string& folder) : Found(found), Shown(folder) {}

  void Run() {
    std::shared_ptr<FoundFolder> root = FoundFolder::OpenRoot(Shown);
    if (!root) {
      Add(FolderEntry::Kind::Unreadable, Words(errno));
      return;
    }
    Entered.insert({root->Device(), root->Inode()});
    Enter(root, 0, 0);
    while (!Frames.empty()) {
      Frame& top = Frames.back();
      if (top.Next == top.Names.size()) {
        Shown.resize(top.ShownBefore);
        Relative.resize(top.RelativeBefore);
        Frames.pop_back();
        continue;
      }
      const std::string& name = top.Names[top.Next++];
      Look(top.FolderHandle, name);
    }
  }

 private:
  struct Frame {
    std::shared_ptr<FoundFolder> FolderHandle;
    std::vector<std::string> Names;
    std::size_t Next = 0;
    // The lengths of the shown and relative paths above this folder, to go back to.
    std::size_t ShownBefore = 0;
    std::size_t RelativeBefore = 0;
  };

  // Lists a folder whose name is already on the paths.
  void Enter(const std::shared_ptr<FoundFolder>& folder, std::size_t shownBefore,
             std::size_t relativeBefore) {
    Frame frame{folder, {}, 0, shownBefore, relativeBefore};
    if (!NamesIn(*folder, frame.Names)) {
      Add(FolderEntry::Kind::Unreadable, Words(errno));
      Shown.resize(shownBefore);
      Relative.resize(relativeBefore);
      return;
    }
    Frames.push_back(std::move(frame));
  }

  void Look(const std::shared_ptr<FoundFolder>& folder, const std::string& name) {
    const std::size_t shownBefore = Shown.size();
    const std::size_t relativeBefore = Relative.size();
    if (!Shown.empty() && Shown.back() != '/') Shown += '/';
    Shown += name;
    if (!Relative.empty()) Relative += '/';
    Relative += name;
    struct stat facts {};
    const int fd = folder->OpenIn(name, O_PATH);
    const bool looked = fd >= 0 && fstat(fd, &facts) == 0;
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!looked) {
      if (error == ENOENT) {
        Add(FolderEntry::Kind::Dangling, "a link that leads nowhere");
      } else {
        Add(FolderEntry::Kind::Unreadable, Words(error));
      }
    } else if (S_ISDIR(facts.st_mode)) {
      // A folder seen before: a link round a loop, or two links to one folder.
      if (Entered.insert({facts.st_dev, facts.st_ino}).second) {
        // Its names are looked at next; the paths go back once they are done.
        Enter(FoundFolder::Below(folder, name, facts.st_dev, facts.st_ino), shownBefore,
              relativeBefore);
        return;
      }
    } else if (S_ISREG(facts.st_mode)) {
      FolderEntry& file = Add(FolderEntry::Kind::File, {});
      file.Id = FileId{static_cast<std::uint64_t>(facts.st_dev),
                       static_cast<std::uint64_t>(facts.st_ino)};
      file.Holder = folder;
      file.Name = name;
    } else {
      Add(FolderEntry::Kind::NotAFile, "not a regular file");
    }
    Shown.resize(shownBefore);
    Relative.resize(relativeBefore);
  }

  FolderEntry& Add(FolderEntry::Kind kind, std::string reason) {
    FolderEntry entry;
    entry.What = kind;
    entry.Path = Shown;
    entry.Relative = Relative;
    entry.Reason = std::move(reason);
    Found.push_back(std::move(entry));
    return Found.back();
  }

  std::vector<FolderEntry>& Found;
  std::string Shown;
  std::string Relative;
  std::vector<Frame> Frames;
  std::set<std::pair<dev_t, ino_t>> Entered;
};

}  // namespace

std::vector<FolderEntry> FilesBelow(const std::string& folder) {
  std::vector<FolderEntry> found;
  Walk(found, folder).Run();
  return found;
}

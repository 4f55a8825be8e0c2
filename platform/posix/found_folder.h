// A folder the walk found, on POSIX: its name in the folder above it and which folder it was,
// so that it can be opened again relative to that one. Only a few folders are held open at a
// time; one that was let go is opened again from the nearest open folder above it, and must
// still be the folder that was found.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

class FolderTree;

class FoundFolder {
 public:
  FoundFolder(std::shared_ptr<FolderTree> tree, std::shared_ptr<FoundFolder> parent,
              std::string name, dev_t device, ino_t inode);
  ~FoundFolder();
  FoundFolder(const FoundFolder&) = delete;
  FoundFolder& operator=(const FoundFolder&) = delete;

  // Opens the folder named `path` as the root of a walk; nullptr with errno set.
  static std::shared_ptr<FoundFolder> OpenRoot(const std::string& path);
  // The folder `name` in `parent`, found as that device and inode.
  static std::shared_ptr<FoundFolder> Below(const std::shared_ptr<FoundFolder>& parent,
                                            std::string name, dev_t device, ino_t inode);

  // Opens `name` in this folder with openat(2) and `flags`: the descriptor, or -1 with errno.
  int OpenIn(const std::string& name, int flags);
  dev_t Device() const { return DeviceNumber; }
  ino_t Inode() const { return InodeNumber; }

 private:
  friend class FolderTree;
  std::shared_ptr<FolderTree> Tree;
  std::shared_ptr<FoundFolder> Parent;  // none for the folder named
  std::size_t Level;                    // 0 for the folder named
  std::string Name;                     // the folder named: its path as named
  dev_t DeviceNumber;
  ino_t InodeNumber;
  int Descriptor = -1;  // under the tree's lock
};

// Folders nested thousands deep, for the tests and the benchmark of reading them: made and
// removed through descriptors (mkdirat, unlinkat), since their paths are longer than any
// call that takes a path accepts.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// `depth` folders named `name`, each inside the one before, below `root`; `report` written as
// report.txt into every `every`-th of them (counted from the top, 1 for the first) and into the
// deepest. The number of reports written.
inline std::size_t MakeNestedFolders(const std::string& root, std::size_t depth,
                                     const std::string& name, std::size_t every,
                                     const std::string& report) {
  int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw std::runtime_error("cannot open " + root);
  std::size_t reports = 0;
  for (std::size_t level = 1; level <= depth; ++level) {
    if (mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error(std::string("mkdirat: ") + std::strerror(errno));
    }
    const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    if (inner < 0) throw std::runtime_error(std::string("openat: ") + std::strerror(errno));
    folder = inner;
    if ((every != 0 && level % every == 0) || level == depth) {
      const int file = openat(folder, "report.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0 ||
          write(file, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
        throw std::runtime_error("cannot write a report");
      }
      close(file);
      ++reports;
    }
  }
  close(folder);
  return reports;
}

// Removes everything below the folder `fd` (which it closes), however deep, one folder
// descriptor at a time on an explicit stack.
inline void RemoveBelow(int fd) {
  struct Level {
    int Fd;
    std::string Name;  // in the folder above; empty for the first
  };
  std::vector<Level> stack{{fd, {}}};
  while (!stack.empty()) {
    DIR* listing = fdopendir(dup(stack.back().Fd));
    std::string inner;
    if (listing != nullptr) {
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat facts {};
        if (fstatat(stack.back().Fd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(facts.st_mode)) {
          inner = name;
          break;
        }
        unlinkat(stack.back().Fd, name.c_str(), 0);
      }
      closedir(listing);
    }
    if (!inner.empty()) {
      const int next = openat(stack.back().Fd, inner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (next < 0) {
        // Nothing to be done about it: give up rather than find it again for ever.
        for (const Level& level : stack) close(level.Fd);
        return;
      }
      stack.push_back({next, inner});
      continue;
    }
    const Level done = stack.back();
    stack.pop_back();
    close(done.Fd);
    if (!stack.empty()) unlinkat(stack.back().Fd, done.Name.c_str(), AT_REMOVEDIR);
  }
}

// Removes `root`'s contents and `root` itself.
inline void RemoveTree(const std::string& root) {
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  RemoveBelow(fd);
  rmdir(root.c_str());
}

}  // namespace e2e

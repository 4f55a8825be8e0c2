// The user's home and cache on POSIX, after the XDG base directory rules: $XDG_CACHE_HOME
// when it is an absolute path, else ~/.cache; folders made there are the user's alone (0700).
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/home_folder.h"
#include "platform/user_folders.h"
#include "text/quoted_name.h"

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string CacheBase() {
  // A relative XDG_CACHE_HOME is to be ignored.
  if (const char* base = std::getenv("XDG_CACHE_HOME"); IsAbsolute(base)) {
    return base;
  }
  const std::string home = HomeFolder();
  return home.empty() ? "" : home + "/.cache";
}

// Makes each missing folder of `path` (0700, as the XDG rules ask); false with errno set.
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  const passwd* user = getpwuid(getuid());
  struct stat info {};
  if (user != nullptr && IsAbsolute(user->pw_dir) && stat(user->pw_dir, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    return user->pw_dir;
  }
  return {};
}

bool UserCacheFolder(FolderHandle& folder, std::string& reason) {
  const std::string base = CacheBase();
  if (base.empty()) {
    reason = "there is no home folder (HOME is not set) and no XDG_CACHE_HOME";
    return false;
  }
  if (!MakeFolders(base)) {
    reason = "cannot make " + QuotedName(base) + ": " + std::strerror(errno);
    return false;
  }
  FolderHandle cache;
  if (!FolderHandle::Open(base, cache, reason)) {
    reason = QuotedName(base) + ": " + reason;
    return false;
  }
  return cache.OwnFolder("quorvane", folder, reason);
}

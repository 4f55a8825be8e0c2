/*
 * Builds the path of a COM link from the environment or the home folder, with an empty string
 * passed up when there is neither, and reads where a link leads.
 */
#include "ports/posix/ports_folder.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/home_folder.h"

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string LinkTarget(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  // readlink cuts a long target without an error, so a full buffer counts as no link.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  return std::string(target, static_cast<std::size_t>(length));
}

std::string PortsFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (IsAbsolute(config)) return std::string(config) + "/quorvane/ports";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config/quorvane/ports";
}

std::string ComLinkPath(int number) {
  const std::string folder = PortsFolder();
  return folder.empty() ? std::string() : folder + "/com" + std::to_string(number);
}

// COM numbers on POSIX: the ports folder first, then the /dev/ttyS convention.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/home_folder.h"
#include "ports/com_number.h"
#include "ports/network_address.h"
#include "ports/posix/comm_names.h"
#include "serial/comm.h"

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string LinkTarget(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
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

ComLinkState StateOfComLink(int number, std::string* target) {
  const std::string link = ComLinkPath(number);
  struct stat info {};
  if (link.empty() || lstat(link.c_str(), &info) != 0) return ComLinkState::None;
  if (!S_ISLNK(info.st_mode)) return ComLinkState::NotALink;
  const std::string to = LinkTarget(link);
  if (target != nullptr) *target = to;
  if (const auto made = ParseSimulatorLink(to); made && !SimulatorHoldsPty(*made)) {
    return ComLinkState::LeftBySimulator;
  }
  if (LooksLikeNetworkAddress(to)) return ComLinkState::Address;
  if (stat(link.c_str(), &info) != 0) return ComLinkState::Dangling;
  return ComLinkState::Leads;
}

std::string ComPortPath(int number) {
  if (StateOfComLink(number, nullptr) != ComLinkState::None) return ComLinkPath(number);
  if (number <= 0) {
    // COM0 has no /dev/ttyS counterpart: the link that was tried, or no name at all.
    return ComLinkPath(number);
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string SimulatorLinkTarget(long pid, const std::string& ptySlave) {
  return "/proc/" + std::to_string(pid) + "/root" + ptySlave;
}

std::optional<SimulatorLink> ParseSimulatorLink(const std::string& target) {
  static constexpr std::string_view kProc = "/proc/";
  static constexpr std::string_view kPts = "/root/dev/pts/";
  if (target.rfind(kProc, 0) != 0) return std::nullopt;
  const std::size_t pidEnd = target.find('/', kProc.size());
  if (pidEnd == std::string::npos || target.compare(pidEnd, kPts.size(), kPts) != 0) {
    return std::nullopt;
  }
  const std::string pid = target.substr(kProc.size(), pidEnd - kProc.size());
  const std::string index = target.substr(pidEnd + kPts.size());
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(pid) || !digits(index)) return std::nullopt;
  return SimulatorLink{std::stol(pid), std::stoi(index)};
}

// The process must be a logger-sim and hold the master of that very pseudo-terminal: its
// file descriptors' info names the index of the terminal behind a /dev/ptmx.
bool SimulatorHoldsPty(const SimulatorLink& link) {
  const std::string process = "/proc/" + std::to_string(link.Pid);
  std::ifstream comm(process + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "logger-sim") return false;
  DIR* fds = opendir((process + "/fdinfo").c_str());
  if (fds == nullptr) return false;
  const std::string wanted = "tty-index:\t" + std::to_string(link.PtyIndex);
  bool holds = false;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream info(process + "/fdinfo/" + entry->d_name);
    for (std::string line; !holds && std::getline(info, line);) holds = line == wanted;
    if (holds) break;
  }
  closedir(fds);
  return holds;
}

bool IsLeftBySimulator(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  const auto made = ParseSimulatorLink(LinkTarget(path));
  return made && !SimulatorHoldsPty(*made);
}

std::string comm::CommDevicePath(const char* name) {
  const std::string text = name != nullptr ? name : "";
  if (const auto number = ComNumberOfName(text)) {
    if (const auto address = AddressOfComNumber(*number)) return *address;
    return ComPortPath(*number);
  }
  return text;
}

std::optional<std::string> AddressOfComNumber(int number) {
  std::string target;
  if (StateOfComLink(number, &target) != ComLinkState::Address) return std::nullopt;
  return target;
}

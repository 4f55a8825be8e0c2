/*
 * Tells a simulator's leftover link from a port in three steps: read where the link points without
 * following it, parse a process id and terminal index out of that text, then ask /proc whether
 * that process still holds the terminal. A path that fails either of the first two steps is not
 * reported as left behind.
 */
#include "ports/posix/simulator_link.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <string_view>

#include "ports/posix/ports_folder.h"

// "/proc/4211/root/dev/pts/7" gives Pid 4211 and PtyIndex 7: the slash found at offset 10 ends the
// pid and must itself begin "/root/dev/pts/".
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
    // Nine digits at most keep std::stol and std::stoi from throwing: 999999999 still fits 32
    // bits.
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
  // The system may have given the pid to another program since.
  if (!std::getline(comm, name) || name != "logger-sim") return false;
  DIR* fds = opendir((process + "/fdinfo").c_str());
  if (fds == nullptr) return false;
  const std::string wanted = "tty-index:\t" + std::to_string(link.PtyIndex);
  bool holds = false;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream info(process + "/fdinfo/" + entry->d_name);
    // The whole line is compared, so index 1 does not match a terminal 12.
    for (std::string line; !holds && std::getline(info, line);) holds = line == wanted;
    if (holds) break;
  }
  closedir(fds);
  return holds;
}

bool IsLeftBySimulator(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself; stat would fail on one that leads nowhere.
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  const auto made = ParseSimulatorLink(LinkTarget(path));
  return made && !SimulatorHoldsPty(*made);
}

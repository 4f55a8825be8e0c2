// COM numbers on POSIX: the ports folder first, then the /dev/ttyS convention.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "ports/com_number.h"
#include "ports/network_address.h"
#include "ports/posix/comm_names.h"
#include "ports/posix/ports_folder.h"
#include "ports/posix/simulator_link.h"
#include "ports/resolved_device.h"

ComLinkState StateOfComLink(int number, std::string* target) {
  const std::string link = ComLinkPath(number);
  struct stat info {};
  // lstat looks at the entry itself, so a link to nothing still counts as an entry; an empty path
  // means there is no ports folder.
  if (link.empty() || lstat(link.c_str(), &info) != 0) return ComLinkState::None;
  if (!S_ISLNK(info.st_mode)) return ComLinkState::NotALink;
  const std::string to = LinkTarget(link);
  if (target != nullptr) *target = to;
  // Asked before stat, because a pseudo-terminal's path can exist again for another program after
  // the simulator has gone.
  if (const auto made = ParseSimulatorLink(to); made && !SimulatorHoldsPty(*made)) {
    return ComLinkState::LeftBySimulator;
  }
  // An address is no path that stat could follow: tested later, it would come out as Dangling.
  if (LooksLikeNetworkAddress(to)) return ComLinkState::Address;
  if (stat(link.c_str(), &info) != 0) return ComLinkState::Dangling;
  return ComLinkState::Leads;
}

std::string ComPortPath(int number) {
  // Even a dangling link or a plain file keeps its number, so COM3 never falls back to /dev/ttyS2
  // while com3 exists.
  if (StateOfComLink(number, nullptr) != ComLinkState::None) return ComLinkPath(number);
  if (number <= 0) {
    // COM0 has no /dev/ttyS counterpart: the link that was tried, or no name at all.
    return ComLinkPath(number);
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

ResolvedDevice DeviceOfCommName(const std::string& name) {
  if (const auto number = ComNumberOfName(name)) {
    // The address itself is wanted here; ComPortPath would give the path of the link.
    if (const auto address = AddressOfComNumber(*number)) return ResolvedDevice::Named(*address);
    return ResolvedDevice::Named(ComPortPath(*number));
  }
  return ResolvedDevice::Named(name);
}

std::optional<std::string> AddressOfComNumber(int number) {
  std::string target;
  if (StateOfComLink(number, &target) != ComLinkState::Address) return std::nullopt;
  return target;
}

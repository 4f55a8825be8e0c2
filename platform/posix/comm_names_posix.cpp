// COM numbers on POSIX: the ports folder first, then the /dev/ttyS convention.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/com_number.h"
#include "platform/posix/comm_names.h"

namespace {

// Turns a Win32 port name into a path that can be opened. CommDevicePath asks ComNumberOfName for
// a COM number. With one, ComPortPath picks the link in the ports folder or else the matching
// /dev/ttyS device; without one, the text passes through unchanged as a path.
bool StartsWithComIgnoringCase(const std::string& text, std::size_t at) {
  if (text.size() < at + 3) return false;
  return std::toupper(static_cast<unsigned char>(text[at])) == 'C' &&
         std::toupper(static_cast<unsigned char>(text[at + 1])) == 'O' &&
         std::toupper(static_cast<unsigned char>(text[at + 2])) == 'M';
}

}  // namespace

std::optional<int> ComNumberOfName(const std::string& name) {
  static const std::string kDevicePrefix = "\\\\.\\";
  if (name.rfind(kDevicePrefix, 0) == 0 && StartsWithComIgnoringCase(name, 4)) {
    return ParseComNumber(name.substr(7));
  }
  if (StartsWithComIgnoringCase(name, 0) && name.size() > 4 && name.back() == ':') {
    // "COM12:" has six characters, so substr(3, 2) leaves "12", without the colon.
    return ParseComNumber(name.substr(3, name.size() - 4));
  }
  return std::nullopt;
}

std::string PortsFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative value is passed over, as the XDG rules ask, and treated like an unset one.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/quorvane/ports";
}

std::string ComLinkPath(int number) { return PortsFolder() + "/com" + std::to_string(number); }

std::string ComPortPath(int number) {
  const std::string link = ComLinkPath(number);
  struct stat info {};
  // lstat looks at the link itself, so a link whose target is gone still wins over /dev/ttyS.
  if (lstat(link.c_str(), &info) == 0) return link;
  if (number <= 0) return link;  // COM0 has no /dev/ttyS counterpart: report the link we tried
  // COM1 is /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string CommDevicePath(const char* name) {
  const std::string text = name != nullptr ? name : "";
  if (const auto number = ComNumberOfName(text)) return ComPortPath(*number);
  return text;
}

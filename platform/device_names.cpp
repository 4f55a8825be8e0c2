#include "platform/device_names.h"

#include <array>
#include <cctype>

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The superscript digits one, two and three in UTF-8: Windows counts COM¹ among its ports.
constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool IsPortNumber(std::string_view rest) {
  if (rest.size() == 1) return std::isdigit(static_cast<unsigned char>(rest[0])) != 0;
  for (const std::string_view superscript : kSuperscripts) {
    if (rest == superscript) return true;
  }
  return false;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:" as the first name of a path under \\.\ or \\?\: a drive, so a file path follows.
bool IsDriveOrVolume(std::string_view name) {
  const std::string upper = Upper(name);
  return (name.size() == 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
          name[1] == ':') ||
         upper == "UNC" || upper.rfind("VOLUME{", 0) == 0;
}

}  // namespace

std::optional<std::string> WindowsDeviceOfName(std::string_view name) {
  // Windows reads the device's name up to an extension or a stream, and drops the spaces and
  // dots that end it ("nul .txt", "con." and "aux:x" are devices too).
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  const std::string upper = Upper(stem);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return upper;
  }
  if (upper.size() >= 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
      IsPortNumber(std::string_view(upper).substr(3))) {
    return upper;
  }
  return std::nullopt;
}

std::optional<std::string> WindowsDeviceOfPath(std::string_view path) {
  // \\.\ and \\?\, or \??\: the system's own namespace, which its calls take as it is.
  const bool deviceNamespace =
      path.size() >= 4 && ((IsSeparator(path[0]) && IsSeparator(path[1]) &&
                            (path[2] == '.' || path[2] == '?') && IsSeparator(path[3])) ||
                           path.substr(0, 4) == "\\??\\");
  std::size_t start = deviceNamespace ? 4 : 0;
  bool first = true;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view name = path.substr(start, end - start);
    if (deviceNamespace && first && !IsDriveOrVolume(name)) {
      return std::string(path.substr(0, end));
    }
    // A drive's own name is no device: "C:com7.txt" is com7.txt on drive C.
    const std::string_view named =
        first && !deviceNamespace && IsDriveOrVolume(name.substr(0, 2)) ? name.substr(2) : name;
    first = false;
    if (named != "." && named != "..") {
      if (auto device = WindowsDeviceOfName(named)) return device;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string DeviceNameRefusal(const std::string& device) {
  return device + " is a device on Windows, with any extension and in any folder: not a file";
}

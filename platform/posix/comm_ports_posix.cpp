// The serial ports of this machine, for --list-ports.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "platform/posix/comm_names.h"

namespace {

// Builds the port list from three folders. ListSerialPorts first maps real device paths to by-id
// names and to COM names, resolving the links with RealPath, then goes through /sys/class/tty and
// looks each accepted device up in both maps. Links to devices that this pass did not list come
// last. A folder that cannot be opened just yields no entries, and a link that does not resolve is
// skipped.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting by bytes makes the list repeatable, with ttyS10 ahead of
  // ttyS2.
  std::sort(names.begin(), names.end());
  return names;
}

// A ttyS<n> is only a real port when the kernel found a UART behind it.
bool HasDriver(const std::string& ttyName) {
  struct stat info {};
  return stat(("/sys/class/tty/" + ttyName + "/device/driver").c_str(), &info) == 0;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::map<std::string, std::string> byIdOf;  // real device -> /dev/serial/by-id name
  for (const std::string& name : Entries("/dev/serial/by-id")) {
    const std::string real = RealPath("/dev/serial/by-id/" + name);
    if (!real.empty()) byIdOf[real] = "/dev/serial/by-id/" + name;
  }
  std::map<std::string, std::string> comOf;  // real device -> COM name from the ports folder
  const std::string folder = PortsFolder();
  for (const std::string& name : Entries(folder)) {
    if (name.rfind("com", 0) != 0) continue;
    const std::string real = RealPath(folder + "/" + name);
    // Two links to one device share a key and the later name wins: com10 sorts before com2, so the
    // device shows as COM2.
    if (!real.empty()) comOf[real] = "COM" + name.substr(3);
  }

  std::vector<SerialPortInfo> ports;
  for (const std::string& name : Entries("/sys/class/tty")) {
    const bool candidate = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 ||
                           (name.rfind("ttyS", 0) == 0 && HasDriver(name));
    if (!candidate) continue;
    const std::string device = "/dev/" + name;
    SerialPortInfo port;
    port.Device = device;
    // A link in the ports folder takes precedence over the name worked out from the ttyS number.
    if (const auto com = comOf.find(device); com != comOf.end()) {
      port.Name = com->second;
      port.Details = "ports folder";
    } else if (name.rfind("ttyS", 0) == 0) {
      // The rule of ComPortPath the other way round: ttyS0 is COM1.
      port.Name = "COM" + std::to_string(std::stoi(name.substr(4)) + 1);
    } else {
      port.Name = device;
    }
    if (const auto id = byIdOf.find(device); id != byIdOf.end()) {
      port.Details += (port.Details.empty() ? "" : ", ") + id->second;
    }
    ports.push_back(port);
  }
  // Ports-folder links to devices that are not listed above (a pseudo-terminal, say).
  for (const auto& mapping : comOf) {
    const std::string& real = mapping.first;
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&](const SerialPortInfo& p) { return p.Device == real; });
    // These entries carry no by-id name, which is looked up only in the pass above.
    if (!listed) ports.push_back({mapping.second, real, "ports folder"});
  }
  return ports;
}

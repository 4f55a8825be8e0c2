// The serial ports of this machine, for --list-ports.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "platform/posix/comm_names.h"
#include "platform/posix/port_list.h"

namespace {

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
  std::sort(names.begin(), names.end());
  return names;
}

// A ttyS<n> is only a real port when the kernel found a UART behind it.
bool HasDriver(const std::string& sysfs, const std::string& ttyName) {
  struct stat info {};
  return stat((sysfs + "/class/tty/" + ttyName + "/device/driver").c_str(), &info) == 0;
}

// The n of a name "ttyS<n>": digits only (ARM boards also have ttySAC0, ttySC0, ttySTM0).
std::optional<int> TtySNumber(const std::string& name) {
  const std::string digits = name.substr(4);
  if (digits.empty() || digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(digits);
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPortsIn(SystemFolders{}); }

std::vector<SerialPortInfo> ListSerialPortsIn(const SystemFolders& system) {
  const std::string byId = system.Dev + "/serial/by-id";
  std::map<std::string, std::string> byIdOf;  // real device -> /dev/serial/by-id name
  for (const std::string& name : Entries(byId)) {
    const std::string real = RealPath(byId + "/" + name);
    if (!real.empty()) byIdOf[real] = byId + "/" + name;
  }
  std::map<std::string, std::string> comOf;  // real device -> COM name from the ports folder
  const std::string folder = system.Ports.empty() ? PortsFolder() : system.Ports;
  for (const std::string& name : Entries(folder)) {
    if (name.rfind("com", 0) != 0) continue;
    const std::string real = RealPath(folder + "/" + name);
    if (!real.empty()) comOf[real] = "COM" + name.substr(3);
  }

  std::vector<SerialPortInfo> ports;
  for (const std::string& name : Entries(system.Sysfs + "/class/tty")) {
    const bool candidate = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 ||
                           (name.rfind("ttyS", 0) == 0 && HasDriver(system.Sysfs, name));
    if (!candidate) continue;
    const std::string device = RealPath(system.Dev + "/" + name).empty()
                                   ? system.Dev + "/" + name
                                   : RealPath(system.Dev + "/" + name);
    SerialPortInfo port;
    port.Device = device;
    if (const auto com = comOf.find(device); com != comOf.end()) {
      port.Name = com->second;
      port.Details = "ports folder";
    } else if (const auto number = name.rfind("ttyS", 0) == 0 ? TtySNumber(name) : std::nullopt) {
      port.Name = "COM" + std::to_string(*number + 1);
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
    if (!listed) ports.push_back({mapping.second, real, "ports folder"});
  }
  return ports;
}

// The serial ports of this machine, read from sysfs (so it works where udev does not run), and
// the ports folder's COM links.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/com_number.h"
#include "platform/posix/comm_names.h"
#include "platform/posix/port_list.h"
#include "platform/quoted_name.h"
#include "platform/serial_ports.h"

namespace {

// Empty stands for a path that is missing or cannot be resolved. Two missing paths would therefore
// compare equal, so callers check for empty before they match results against each other.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives an empty string once nothing is left above, which is what ends the loops that climb the
// device tree: /sys/devices gives /sys, and /sys gives empty.
std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The first line of a sysfs attribute, or empty.
std::string Attribute(const std::string& path) {
  // A file that cannot be opened leaves the line empty, so a missing attribute and a blank one
  // look the same to callers.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// A folder that cannot be opened gives an empty list, not an error. The sort makes the result
// independent of readdir's order; it goes by characters, so ttyS10 comes before ttyS2.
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

// The COM number that the ttyS convention gives a name "ttyS<n>": n + 1. Digits only: ARM
// boards also have ttySAC0, ttySC0, ttySTM0.
std::optional<int> ComNumberOfTtyS(const std::string& name) {
  if (name.rfind("ttyS", 0) != 0) return std::nullopt;
  const auto number = ParseComNumber(std::string_view(name).substr(4));
  // The bound is on the COM number, not on n: an n equal to kHighestComNumber would already give
  // one too many.
  if (!number || *number + 1 > kHighestComNumber) return std::nullopt;
  return *number + 1;
}

// serial_core's port types (the tty's "type" attribute).
std::string UartTypeName(const std::string& type) {
  static const std::map<std::string, std::string> kNames = {
      {"1", "8250"},   {"2", "16450"},   {"3", "16550"}, {"4", "16550A"},    {"5", "Cirrus"},
      {"6", "16650"},  {"7", "16650V2"}, {"8", "16750"}, {"9", "Startech"},  {"10", "16C950"},
      {"11", "16654"}, {"12", "16850"},  {"13", "RSA"},  {"14", "NS16550A"}, {"15", "XScale"}};
  const auto found = kNames.find(type);
  // A type missing from the table is still shown, by its number: "16" becomes "type 16".
  return found != kNames.end() ? found->second : "type " + type;
}

// Fills in what the USB device above a tty's device says about itself.
void ReadUsbIdentity(const std::string& deviceDir, SerialPortInfo& port) {
  std::string interfaceDir;
  // Climbs from the tty's device towards the root and stops at the nearest folder with idVendor,
  // because the hubs further up have one too. When none is found, port.Kind stays as it was, which
  // tells PortOfTty that this is no USB port.
  for (std::string dir = deviceDir; !dir.empty(); dir = Parent(dir)) {
    if (interfaceDir.empty() && Exists(dir + "/bInterfaceNumber")) interfaceDir = dir;
    if (Exists(dir + "/idVendor")) {
      port.Kind = "usb";
      port.VendorId = Attribute(dir + "/idVendor");
      port.ProductId = Attribute(dir + "/idProduct");
      port.Manufacturer = Attribute(dir + "/manufacturer");
      port.Product = Attribute(dir + "/product");
      port.SerialNumber = Attribute(dir + "/serial");
      // The interface is preferred because an adapter with several ports has one USB device but an
      // interface for each port: 1-2:1.0 and 1-2:1.1 differ where 1-2 alone would not.
      port.Location = BaseName(interfaceDir.empty() ? dir : interfaceDir);
      return;
    }
  }
}

// The driver that owns the device. Since Linux 6.5 a UART's tty hangs off "port" and "ctrl"
// devices of the serial-base bus; the driver that found the UART is above them.
std::string DriverOf(std::string dir) {
  for (; !dir.empty(); dir = Parent(dir)) {
    const std::string driver = RealPath(dir + "/driver");
    // A device without a driver ends the search. Climbing on would name the driver of some bus or
    // bridge above it.
    if (driver.empty()) return {};
    // The link resolves to a path such as /sys/bus/serial-base/drivers/port; two steps up is the
    // bus folder, whose name decides whether to climb further.
    if (BaseName(Parent(Parent(driver))) != "serial-base") return BaseName(driver);
  }
  return {};
}

// Collects what sysfs knows about one tty. An empty result means that the name has no port behind
// it and is to be left out of the list.
std::optional<SerialPortInfo> PortOfTty(const std::string& tty, const SystemFolders& system) {
  const std::string entry = system.Sysfs + "/class/tty/" + tty;
  const std::string deviceDir = RealPath(entry + "/device");
  // Virtual consoles and pseudo-terminals have no device behind them.
  if (deviceDir.empty()) return std::nullopt;
  SerialPortInfo port;
  port.Device = system.Dev + "/" + tty;
  port.Driver = DriverOf(deviceDir);
  const std::string type = Attribute(entry + "/type");
  // Has to run before the test of Kind below: an empty Kind afterwards means that no USB device
  // was found above the tty.
  ReadUsbIdentity(deviceDir, port);
  if (port.Kind.empty()) {
    // The 8250 driver registers ttyS0 to ttyS3 whether or not a UART is there; those have
    // type 0 ("unknown"), and no port behind them.
    if (type == "0") return std::nullopt;
    // Only a tty with a type attribute is called a UART; UartType stays empty for the others, and
    // the description follows from that.
    port.Kind = type.empty() ? "other" : "uart";
    if (!type.empty()) port.UartType = UartTypeName(type);
    port.Description = port.UartType.empty() ? "serial port" : port.UartType + " UART";
  } else {
    port.Description = !port.Product.empty() ? port.Product : "USB serial adapter";
  }
  return port;
}

// Pseudo-terminal slaves (Unix 98: majors 136 to 143) have no entry in /sys/dev/char.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

// Decides by device number rather than by name, so a node or link of any name is recognised. For
// 4:64 it looks at /sys/dev/char/4:64/subsystem, which must resolve to a folder called tty.
bool IsTerminalNumber(dev_t device, const SystemFolders& system) {
  const std::string node = system.Sysfs + "/dev/char/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device));
  if (BaseName(RealPath(node + "/subsystem")) == "tty") return true;
  return major(device) >= kFirstPtySlaveMajor && major(device) <= kLastPtySlaveMajor;
}

// Reads one link without following it further, unlike RealPath, so the target of a dangling link
// can still be reported. Empty when the path is not a link or cannot be read.
std::string LinkTarget(const std::string& link) {
  char target[PATH_MAX];
  // readlink does not end the text with a null, so the string is built from the returned length.
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

// Finds the by-id link that leads to the same node as the device, by comparing resolved paths. If
// several do, the first in sorted order wins; empty means there is none.
std::string StableNameOf(const std::string& device, const SystemFolders& system) {
  const std::string real = RealPath(device);
  if (real.empty()) return {};
  const std::string byId = system.Dev + "/serial/by-id";
  for (const std::string& name : Entries(byId)) {
    if (RealPath(byId + "/" + name) == real) return byId + "/" + name;
  }
  return {};
}

// stat follows links, so a by-id or COM link to a terminal passes as well. st_rdev is the device
// the node stands for; st_dev would be the file system that holds the node.
bool IsTerminalDevice(const std::string& path, const SystemFolders& system) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
         IsTerminalNumber(info.st_rdev, system);
}

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPortsIn(SystemFolders{}); }

// Works in three steps: read the COM links, list the ttys and name them from those links, then add
// linked devices that the tty list lacked. The folders come from the argument, and an empty Ports
// means the usual ports folder.
std::vector<SerialPortInfo> ListSerialPortsIn(const SystemFolders& system) {
  std::map<std::string, std::string> comOf;  // real device -> COM name from the ports folder
  // Filled together with comOf under the same keys, so a device found in one is found in the
  // other.
  std::map<std::string, std::string> linkOf;
  const std::string folder = system.Ports.empty() ? PortsFolder() : system.Ports;
  for (const std::string& name : Entries(folder)) {
    const auto number =
        name.rfind("com", 0) == 0 ? ParseComNumber(std::string_view(name).substr(3)) : std::nullopt;
    // com7 only, not com007: the name a link for COM7 has.
    if (!number || name != "com" + std::to_string(*number)) continue;
    const std::string real = RealPath(folder + "/" + name);
    // A link whose device is gone, such as an unplugged adapter, names no port.
    if (real.empty()) continue;
    // When two links lead to one device, the later in sorted order wins: com10 sorts before com2,
    // so the port is listed as COM2.
    comOf[real] = "COM" + name.substr(3);
    linkOf[real] = folder + "/" + name;
  }

  std::vector<SerialPortInfo> ports;
  for (const std::string& tty : Entries(system.Sysfs + "/class/tty")) {
    auto port = PortOfTty(tty, system);
    if (!port) continue;
    const std::string real = RealPath(port->Device);
    port->StableName = StableNameOf(port->Device, system);
    // A link in the ports folder outranks the ttyS convention: with com7 leading to ttyS0, the
    // port is COM7 and not COM1. A port with neither keeps an empty name.
    if (const auto com = comOf.find(real); !real.empty() && com != comOf.end()) {
      port->Name = com->second;
      port->MappedBy = linkOf[real];
    } else if (const auto number = ComNumberOfTtyS(tty)) {
      port->Name = "COM" + std::to_string(*number);
    }
    ports.push_back(*port);
  }
  // Ports-folder links to devices that sysfs does not list (a pseudo-terminal, say).
  for (const auto& mapping : comOf) {
    const std::string& real = mapping.first;
    // Compares resolved paths because the keys of comOf are resolved, while p.Device is the name
    // under the dev folder.
    const bool listed = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
      return RealPath(p.Device) == real;
    });
    if (listed) continue;
    SerialPortInfo port;
    port.Name = mapping.second;
    port.Device = real;
    port.Kind = "other";
    port.Description = "mapped device";
    port.MappedBy = linkOf[real];
    ports.push_back(port);
  }
  return ports;
}

// Builds the help text for a port that could not be used. The number matters only when deviceName
// is empty, that is, when the port was chosen by COM number.
std::string PortAdvice(int number, const std::string& deviceName) {
  std::string advice;
  if (deviceName.empty()) {
    const std::string path = ComPortPath(number);
    const std::string link = ComLinkPath(number);
    if (path == link) {
      // The link's own text is shown, so a mapping to a device that is no longer there can be seen
      // for what it is.
      const std::string target = LinkTarget(link);
      advice = "COM" + std::to_string(number) + " is " + QuotedName(link) +
               (target.empty() ? "" : " (-> " + QuotedName(target) + ")") + ".";
    } else {
      advice = "COM" + std::to_string(number) + " is " + QuotedName(path) + " (no link for it in " +
               QuotedName(PortsFolder()) + ").";
    }
  } else {
    advice = "The device was " + QuotedName(deviceName) + ".";
  }
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  if (ports.empty()) {
    advice += "\nNo serial ports were found: is the adapter plugged in?";
  } else {
    advice += "\nSerial ports found:";
    for (const SerialPortInfo& port : ports) {
      // The dash keeps the column filled for a port without a COM name.
      advice += "\n  " + (port.Name.empty() ? std::string("-") : port.Name) + "  " + port.Device +
                "  " + DescribePort(port);
    }
  }
  advice +=
      "\nTo use one as COM N: quorvane-cli --map N DEVICE, then quorvane -pN (or "
      "quorvane-cli -d DEVICE).";
  return advice;
}

// Points the COM link at a device. The device is checked first, so a mistyped name leaves the
// ports folder untouched; message is set on success as well as on failure.
bool MapComPort(int number, const std::string& device, std::string& message) {
  const SystemFolders system;
  if (!IsTerminalDevice(device, system)) {
    message = device + " is not a serial port (no terminal device of that name)";
    return false;
  }
  const std::string stable = StableNameOf(device, system);
  // The by-id name is preferred because it stays the same when an adapter is plugged in again and
  // gets another ttyUSB number. Otherwise the resolved path is used: a relative name as typed
  // would be read from the link's folder, not from the current one.
  const std::string target = stable.empty() ? RealPath(device) : stable;
  const std::string folder = PortsFolder();
  const std::string link = ComLinkPath(number);
  std::error_code error;
  // The error is not looked at here: without the folder, symlink below fails and supplies the
  // message.
  std::filesystem::create_directories(folder, error);
  // Has to be read before the rename, which discards the old target.
  const std::string before = LinkTarget(link);
  struct stat info {};
  // lstat looks at the entry itself, not at what it leads to. Without this check, rename would
  // silently replace an ordinary file of that name.
  if (lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    message = link + " exists and is not a link; not replacing it";
    return false;
  }
  // Made beside the link and renamed over it: the old mapping holds until the new one does.
  const std::string fresh = link + ".new";
  // A leftover from an interrupted run would make symlink fail with EEXIST. Usually there is none,
  // so the result does not matter.
  unlink(fresh.c_str());
  if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
    // Built before the unlink below, which can change errno.
    message = link + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  message = "COM" + std::to_string(number) + " is now " + target;
  if (!before.empty() && before != target) message += " (it was " + before + ")";
  return true;
}

bool UnmapComPort(int number, std::string& message) {
  const std::string link = ComLinkPath(number);
  struct stat info {};
  // lstat also succeeds on a dangling link, so the mapping of an unplugged device can still be
  // removed.
  if (lstat(link.c_str(), &info) != 0) {
    message = "COM" + std::to_string(number) + " has no link in " + PortsFolder();
    return false;
  }
  if (!S_ISLNK(info.st_mode)) {
    message = link + " is not a link; not removing it";
    return false;
  }
  // Read first, since the message needs the target after the link is gone.
  const std::string before = LinkTarget(link);
  if (unlink(link.c_str()) != 0) {
    message = link + ": " + std::strerror(errno);
    return false;
  }
  message = "COM" + std::to_string(number) + " no longer maps to " + before;
  return true;
}

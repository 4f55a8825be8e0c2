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

#include "ports/com_number.h"
#include "ports/network_address.h"
#include "ports/posix/comm_names.h"
#include "ports/posix/port_list.h"
#include "ports/posix/ports_folder.h"
#include "ports/posix/simulator_link.h"
#include "ports/resolved_device.h"
#include "ports/serial_ports.h"

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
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

// The COM number that the ttyS convention gives a name "ttyS<n>": n + 1. Digits only: ARM
// boards also have ttySAC0, ttySC0, ttySTM0.
std::optional<int> ComNumberOfTtyS(const std::string& name) {
  if (name.rfind("ttyS", 0) != 0) return std::nullopt;
  const auto number = ParseComNumber(std::string_view(name).substr(4));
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
  return found != kNames.end() ? found->second : "type " + type;
}

// Fills in what the USB device above a tty's device says about itself.
void ReadUsbIdentity(const std::string& deviceDir, SerialPortInfo& port) {
  std::string interfaceDir;
  for (std::string dir = deviceDir; !dir.empty(); dir = Parent(dir)) {
    if (interfaceDir.empty() && Exists(dir + "/bInterfaceNumber")) interfaceDir = dir;
    if (Exists(dir + "/idVendor")) {
      port.Kind = "usb";
      port.VendorId = Attribute(dir + "/idVendor");
      port.ProductId = Attribute(dir + "/idProduct");
      port.Manufacturer = Attribute(dir + "/manufacturer");
      port.Product = Attribute(dir + "/product");
      port.SerialNumber = Attribute(dir + "/serial");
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
    if (driver.empty()) return {};
    if (BaseName(Parent(Parent(driver))) != "serial-base") return BaseName(driver);
  }
  return {};
}

std::optional<SerialPortInfo> PortOfTty(const std::string& tty, const SystemFolders& system) {
  const std::string entry = system.Sysfs + "/class/tty/" + tty;
  const std::string deviceDir = RealPath(entry + "/device");
  // Virtual consoles and pseudo-terminals have no device behind them.
  if (deviceDir.empty()) return std::nullopt;
  SerialPortInfo port;
  port.Device = system.Dev + "/" + tty;
  port.Driver = DriverOf(deviceDir);
  const std::string type = Attribute(entry + "/type");
  ReadUsbIdentity(deviceDir, port);
  if (port.Kind.empty()) {
    // The 8250 driver registers ttyS0 to ttyS3 whether or not a UART is there; those have
    // type 0 ("unknown"), and no port behind them.
    if (type == "0") return std::nullopt;
    port.Kind = type.empty() ? "other" : "uart";
    if (!type.empty()) port.UartType = UartTypeName(type);
    port.Description = port.UartType.empty() ? "serial port" : port.UartType + " UART";
  } else {
    port.DescriptionFromDevice = !port.Product.empty();
    port.Description = !port.Product.empty() ? port.Product : "USB serial adapter";
  }
  return port;
}

// Pseudo-terminal slaves (Unix 98: majors 136 to 143) have no entry in /sys/dev/char.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool IsTerminalNumber(dev_t device, const SystemFolders& system) {
  const std::string node = system.Sysfs + "/dev/char/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device));
  if (BaseName(RealPath(node + "/subsystem")) == "tty") return true;
  return major(device) >= kFirstPtySlaveMajor && major(device) <= kLastPtySlaveMajor;
}

}  // namespace

std::string StableNameOf(const std::string& device, const SystemFolders& system) {
  const std::string real = RealPath(device);
  if (real.empty()) return {};
  const std::string byId = system.Dev + "/serial/by-id";
  for (const std::string& name : Entries(byId)) {
    if (RealPath(byId + "/" + name) == real) return byId + "/" + name;
  }
  return {};
}

bool IsTerminalDevice(const std::string& path, const SystemFolders& system) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
         IsTerminalNumber(info.st_rdev, system);
}

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPortsIn(SystemFolders{}); }

namespace {

// A ports-folder link that gives a device a COM number.
struct ComMapping {
  int Number;
  std::string Link;
  std::string Device;  // the real device it leads to
};

struct PortsFolderContents {
  std::vector<ComMapping> Mappings;
  std::vector<int> Taken;  // every COM number with an entry, whatever the entry is
  std::vector<PortsFolderProblem> Problems;
  std::vector<ComMapping> Addresses;  // links whose target is a device server's address
};

PortsFolderContents ReadPortsFolder(const std::string& folder) {
  PortsFolderContents contents;
  if (folder.empty()) return contents;
  for (const std::string& name : Entries(folder)) {
    const auto number =
        name.rfind("com", 0) == 0 ? ParseComNumber(std::string_view(name).substr(3)) : std::nullopt;
    // com7 only, not com007: the name a link for COM7 has.
    if (!number || name != "com" + std::to_string(*number)) continue;
    contents.Taken.push_back(*number);
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (!S_ISLNK(info.st_mode)) {
      contents.Problems.push_back({S_ISDIR(info.st_mode) ? PortsFolderProblem::Kind::Folder
                                                         : PortsFolderProblem::Kind::File,
                                   *number,
                                   path,
                                   {}});
      continue;
    }
    // An address is no device of this machine: the list shows it as mapped.
    if (LooksLikeNetworkAddress(LinkTarget(path))) {
      contents.Addresses.push_back({*number, path, LinkTarget(path)});
      continue;
    }
    const std::string real = IsLeftBySimulator(path) ? std::string() : RealPath(path);
    if (real.empty()) {
      contents.Problems.push_back(
          {PortsFolderProblem::Kind::LeadsNowhere, *number, path, LinkTarget(path)});
      continue;
    }
    contents.Mappings.push_back({*number, path, real});
  }
  return contents;
}

bool IsTaken(const PortsFolderContents& contents, int number) {
  return std::find(contents.Taken.begin(), contents.Taken.end(), number) != contents.Taken.end();
}

// A port once for every COM number that leads to it (a link, and the ttyS convention where
// no entry of the folder takes its number), or once without a name.
void AddNamedRows(const SerialPortInfo& port, const std::string& tty,
                  const PortsFolderContents& folder, std::vector<SerialPortInfo>& rows) {
  const std::string real = RealPath(port.Device);
  std::vector<std::pair<int, std::string>> names;  // number, the link that gives it
  for (const ComMapping& mapping : folder.Mappings) {
    if (!real.empty() && mapping.Device == real) names.emplace_back(mapping.Number, mapping.Link);
  }
  if (const auto number = ComNumberOfTtyS(tty); number && !IsTaken(folder, *number)) {
    names.emplace_back(*number, std::string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    rows.push_back(port);
    return;
  }
  for (const auto& [number, link] : names) {
    SerialPortInfo named = port;
    named.Name = "COM" + std::to_string(number);
    named.MappedBy = link;
    rows.push_back(named);
  }
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPortsIn(const SystemFolders& system) {
  const PortsFolderContents folder =
      ReadPortsFolder(system.Ports.empty() ? PortsFolder() : system.Ports);
  std::vector<SerialPortInfo> rows;
  std::vector<std::string> listed;
  for (const std::string& tty : Entries(system.Sysfs + "/class/tty")) {
    auto port = PortOfTty(tty, system);
    if (!port) continue;
    port->StableName = StableNameOf(port->Device, system);
    listed.push_back(RealPath(port->Device));
    AddNamedRows(*port, tty, folder, rows);
  }
  // Ports-folder links to devices that sysfs does not list (a pseudo-terminal, say).
  for (const ComMapping& mapping : folder.Mappings) {
    if (std::find(listed.begin(), listed.end(), mapping.Device) != listed.end()) continue;
    SerialPortInfo port;
    port.Name = "COM" + std::to_string(mapping.Number);
    port.Device = mapping.Device;
    port.Kind = "other";
    port.Description = "mapped device";
    port.MappedBy = mapping.Link;
    rows.push_back(port);
  }
  for (const ComMapping& mapping : folder.Addresses) {
    rows.push_back(DeviceServerPort(mapping.Number, mapping.Device, mapping.Link));
  }
  return rows;
}

std::vector<PortsFolderProblem> PortsFolderProblems() {
  return ReadPortsFolder(PortsFolder()).Problems;
}

bool SystemNumbersComPorts() { return false; }

ComPortMeaning MeaningOfComPort(int number) {
  ComPortMeaning meaning;
  meaning.Device = ComPortPath(number);
  meaning.PortsFolder = PortsFolder();
  if (meaning.PortsFolder.empty()) {
    meaning.What = ComPortMeaning::Kind::NoPortsFolder;
    return meaning;
  }
  meaning.Link = ComLinkPath(number);
  switch (StateOfComLink(number, &meaning.Target)) {
    case ComLinkState::None:
      meaning.What = ComPortMeaning::Kind::Convention;
      break;
    case ComLinkState::Leads:
      meaning.What = ComPortMeaning::Kind::Link;
      break;
    case ComLinkState::Dangling:
      meaning.What = ComPortMeaning::Kind::DanglingLink;
      break;
    case ComLinkState::LeftBySimulator:
      meaning.What = ComPortMeaning::Kind::LeftBySimulator;
      break;
    case ComLinkState::NotALink:
      meaning.What = ComPortMeaning::Kind::NotALink;
      break;
    case ComLinkState::Address:
      meaning.What = ComPortMeaning::Kind::Address;
      meaning.Device = meaning.Target;
      break;
  }
  return meaning;
}

namespace {

// The name to link: the user's own link to a terminal (a udev rule's /dev/logger) as given,
// else the stable by-id name, else the device itself.
std::string NameToLink(const std::string& device, const SystemFolders& system) {
  struct stat info {};
  if (lstat(device.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(device, error);
    if (!error) return absolute.lexically_normal().string();
  }
  const std::string stable = StableNameOf(device, system);
  return stable.empty() ? RealPath(device) : stable;
}

ComMappingChange Change(ComMappingChange::Outcome outcome, int error = 0) {
  ComMappingChange change;
  change.What = outcome;
  change.Error = error;
  change.PortsFolder = PortsFolder();
  return change;
}

}  // namespace

ComMappingChange MapComPort(int number, const std::string& device) {
  using Outcome = ComMappingChange::Outcome;
  const SystemFolders system;
  ComMappingChange change = Change(Outcome::Done);
  change.Target = device;
  // An address is the link's target itself: nothing on this machine, opened as a device
  // server by the name the link gives.
  const ResolvedDevice named = ResolvedDevice::Named(device);
  if (named.What == ResolvedDevice::Kind::NotAnAddress) {
    change.What = Outcome::NotAnAddress;
    change.Reason = named.Problem;
    return change;
  }
  if (!named.IsDeviceServer() && !IsTerminalDevice(device, system)) {
    change.What = Outcome::NotATerminal;
    return change;
  }
  if (change.PortsFolder.empty()) return Change(Outcome::NoPortsFolder);
  if (!named.IsDeviceServer()) change.Target = NameToLink(device, system);
  change.Link = ComLinkPath(number);
  std::error_code error;
  std::filesystem::create_directories(change.PortsFolder, error);
  change.Before = LinkTarget(change.Link);
  struct stat info {};
  if (lstat(change.Link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    change.What = Outcome::NotALink;
    return change;
  }
  // Made beside the link and renamed over it: the old mapping holds until the new one does.
  const std::string fresh = change.Link + ".new";
  unlink(fresh.c_str());
  if (symlink(change.Target.c_str(), fresh.c_str()) != 0 ||
      rename(fresh.c_str(), change.Link.c_str()) != 0) {
    change.What = Outcome::Failed;
    change.Error = errno;
    unlink(fresh.c_str());
  }
  return change;
}

ComMappingChange UnmapComPort(int number) {
  using Outcome = ComMappingChange::Outcome;
  ComMappingChange change = Change(Outcome::Done);
  if (change.PortsFolder.empty()) return Change(Outcome::NoPortsFolder);
  change.Link = ComLinkPath(number);
  struct stat info {};
  if (lstat(change.Link.c_str(), &info) != 0) {
    change.What = Outcome::NoLink;
    return change;
  }
  if (!S_ISLNK(info.st_mode)) {
    change.What = Outcome::NotALink;
    return change;
  }
  change.Before = LinkTarget(change.Link);
  if (unlink(change.Link.c_str()) != 0) {
    change.What = Outcome::Failed;
    change.Error = errno;
  }
  return change;
}

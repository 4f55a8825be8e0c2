// The serial ports of this machine from SetupAPI (the "Ports (COM & LPT)" class that Device
// Manager shows), falling back to the DOS device names where SetupAPI knows none (Wine).
// clang-format off
#include "platform/win32_lean.h"
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <cerrno>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/win32_wide_text.h"
#include "ports/com_number.h"
#include "ports/network_address.h"
#include "ports/resolved_device.h"
#include "ports/serial_ports.h"
#include "ports/win32/address_map.h"

namespace {

// Reads a property as text, empty when the device does not have it. The size passed is one less
// than the zeroed buffer's, so the text is terminated even when the registry value is not.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  char buffer[1024] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                         reinterpret_cast<PBYTE>(buffer), sizeof buffer - 1,
                                         nullptr)) {
    return {};
  }
  // REG_MULTI_SZ (hardware IDs): the first one is the most specific.
  return buffer;
}

// The COM name is a value in the device's own registry key, not one of the properties
// DeviceProperty reads. An empty result makes FromSetupApi skip the device.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  char name[64] = {};
  // One byte is held back because registry strings may be stored without their terminating zero.
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

// "USB\VID_0403&PID_6001\A10KQ3Z4" -> 0403, 6001.
void ReadUsbIds(const std::string& hardwareId, SerialPortInfo& port) {
  // In "USB\VID_0403&PID_6001" the marks are at 4 and 13, so the four digits are taken from 8 and
  // 17. Unless both marks are there, port is left as it was, with the kind "uart" from
  // FromSetupApi.
  const std::size_t vid = hardwareId.find("VID_");
  const std::size_t pid = hardwareId.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos) return;
  port.Kind = "usb";
  port.VendorId = hardwareId.substr(vid + 4, 4);
  port.ProductId = hardwareId.substr(pid + 4, 4);
}

std::vector<SerialPortInfo> FromSetupApi() {
  std::vector<SerialPortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  // SetupAPI rejects the structure unless its size is set before the first call.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const std::string name = PortNameOf(set, device);
    // This also drops devices whose name could not be read, as an empty name does not begin with
    // COM.
    if (name.rfind("COM", 0) != 0) continue;  // LPT ports share the class
    SerialPortInfo port;
    port.Name = name;
    port.Device = "\\\\.\\" + name;
    port.Kind = "uart";
    port.Description = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
    port.DescriptionFromDevice = true;
    port.Manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    port.HardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
    port.Driver = DeviceProperty(set, device, SPDRP_SERVICE);
    port.Location = DeviceProperty(set, device, SPDRP_LOCATION_INFORMATION);
    ReadUsbIds(port.HardwareId, port);
    ports.push_back(port);
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

// Tries each name from COM1 to COM255, since this way offers no device class to enumerate. The
// only detail to be had is the target the name maps to, which serves as the description.
std::vector<SerialPortInfo> FromDosDevices() {
  std::vector<SerialPortInfo> ports;
  for (int number = 1; number <= 255; ++number) {
    const std::string name = "COM" + std::to_string(number);
    char target[1024] = {};
    // Zero means that the name is not defined, or that the query failed; either way there is no
    // row.
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
    SerialPortInfo port;
    port.Name = name;
    port.Device = "\\\\.\\" + name;
    port.Kind = "other";
    port.Description = target;
    port.DescriptionFromDevice = true;
    ports.push_back(port);
  }
  return ports;
}

}  // namespace

// The DOS names are asked only when SetupAPI gave no port at all, so the two sources are never
// mixed. Mapped addresses are added after that choice and cannot suppress the fallback. A number
// that is both a system port and mapped gets two rows.
std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports = FromSetupApi();
  if (ports.empty()) ports = FromDosDevices();
  for (int number = 0; number <= kHighestComNumber; ++number) {
    if (const auto address = AddressOfComNumber(number)) {
      ports.push_back(DeviceServerPort(number, *address, AddressMapFile(number)));
    }
  }
  return ports;
}

std::vector<PortsFolderProblem> PortsFolderProblems() { return {}; }

bool SystemNumbersComPorts() { return true; }

ComPortMeaning MeaningOfComPort(int number) {
  ComPortMeaning meaning;
  meaning.What = ComPortMeaning::Kind::SystemName;
  meaning.Device = "COM" + std::to_string(number);
  // A mapping takes precedence over the system's port of the same number, as it does in
  // DeviceOfCommName. Link then names the mapping file, though no symbolic link is involved.
  if (const auto address = AddressOfComNumber(number)) {
    meaning.What = ComPortMeaning::Kind::Address;
    meaning.Device = meaning.Target = *address;
    meaning.Link = AddressMapFile(number);
  }
  return meaning;
}

// Only a device server's address can be given a COM number here: the system numbers its ports.
ComMappingChange MapComPort(int number, const std::string& device) {
  ComMappingChange change;
  change.Target = device;
  const ResolvedDevice named = ResolvedDevice::Named(device);
  if (!named.IsDeviceServer()) {
    change.What = ComMappingChange::Outcome::NotOnThisSystem;
    return change;
  }
  if (named.What == ResolvedDevice::Kind::NotAnAddress) {
    change.What = ComMappingChange::Outcome::NotAnAddress;
    change.Reason = named.Problem;
    return change;
  }
  // The folder has to exist before the file is written; AddressMapFile below only composes the
  // path.
  change.PortsFolder = AddressMapFolder(true);
  if (change.PortsFolder.empty()) {
    change.What = ComMappingChange::Outcome::NoPortsFolder;
    return change;
  }
  change.Link = AddressMapFile(number);
  // Read before the replacement is committed, after which the former address is gone.
  change.Before = AddressOfComNumber(number).value_or("");
  FolderHandle folder;
  std::string name;
  std::string reason;
  FileReplacement file;
  // AddressOfComNumber strips the carriage return again when it reads the line.
  const std::string line = device + "\r\n";
  // Each step needs the one before it, and the first failure skips the rest, so Commit is reached
  // only after the whole line has been written.
  if (!FolderHandle::OpenHolderOf(change.Link, folder, name, reason) ||
      !file.Create(folder, name, reason) || !file.Write(line.data(), line.size()) ||
      !file.Commit(reason)) {
    change.What = ComMappingChange::Outcome::Failed;
    // EIO stands for whichever step failed; any detail is in Reason.
    change.Error = EIO;
    change.Reason = reason;
  }
  return change;
}

ComMappingChange UnmapComPort(int number) {
  ComMappingChange change;
  change.Link = AddressMapFile(number);
  change.PortsFolder = AddressMapFolder(false);
  // This check comes before the deletion: a file that holds no address counts as no mapping and is
  // left in place.
  const auto address = AddressOfComNumber(number);
  if (!address) {
    // Nothing of the program's: the system's own port.
    change.What = ComMappingChange::Outcome::NotOnThisSystem;
    return change;
  }
  change.Before = *address;
  if (!DeleteFileW(WideFromUtf8(change.Link).c_str())) {
    change.What = ComMappingChange::Outcome::Failed;
    change.Error = EIO;
  }
  return change;
}

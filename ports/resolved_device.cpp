/*
 * Sorts a device's name into a kind by its text alone, opening nothing; only DeviceBehind goes on
 * to look up what a COM number stands for.
 */
#include "ports/resolved_device.h"

#include <optional>
#include <utility>

ResolvedDevice ResolvedDevice::OfComNumber(int number) {
  ResolvedDevice device;
  device.What = Kind::ComNumber;
  device.ComNumber = number;
  device.Text = "COM" + std::to_string(number);
  return device;
}

ResolvedDevice ResolvedDevice::Named(const std::string& name) {
  ResolvedDevice device;
  device.Text = name;
  // Clears the default of 1, so that a named device doesn't pass for COM 1.
  device.ComNumber = 0;
  if (!LooksLikeNetworkAddress(name)) {
    // Checked before the name is taken as a serial path, which would lose the reason in Problem.
    if (std::optional<std::string> misspelled = MisspelledAddress(name)) {
      device.What = Kind::NotAnAddress;
      device.Problem = std::move(*misspelled);
      return device;
    }
    device.What = Kind::SerialPath;
    return device;
  }
  const std::optional<NetworkAddress> address = ParseNetworkAddress(name, device.Problem);
  if (!address) {
    device.What = Kind::NotAnAddress;
    return device;
  }
  // Any kind but Rfc2217 and Raw ends as Listen, so a new address kind needs its own case here.
  device.What = address->What == NetworkAddress::Kind::Rfc2217 ? Kind::Rfc2217
                : address->What == NetworkAddress::Kind::Raw   ? Kind::RawTcp
                                                               : Kind::Listen;
  device.Address = *address;
  return device;
}

std::string ResolvedDevice::Scheme() const {
  // Empty for NotAnAddress too, though IsDeviceServer() is true of it: its Address was never
  // filled.
  return What == Kind::Rfc2217 || What == Kind::RawTcp || What == Kind::Listen ? Address.Scheme
                                                                               : std::string();
}

ResolvedDevice DeviceBehind(const ResolvedDevice& device) {
  if (device.What != ResolvedDevice::Kind::ComNumber) return device;
  return DeviceOfCommName("COM" + std::to_string(device.ComNumber) + ":");
}

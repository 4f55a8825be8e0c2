#include "ports/device_identity.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "platform/file_places.h"
#include "ports/address_lookup.h"
#include "ports/com_number.h"
#include "ports/network_address.h"
#include "serial/comm.h"

namespace {

std::string NameOf(const PortName& port) {
  return port.DeviceName.empty()
             ? comm::CommDevicePath(("COM" + std::to_string(port.ComNumber) + ":").c_str())
             : port.DeviceName;
}

// The device server's address a name is, if it is one.
std::optional<NetworkAddress> AddressOf(const std::string& name) {
  if (!LooksLikeNetworkAddress(name)) return std::nullopt;
  std::string error;
  return ParseNetworkAddress(name, error);
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

DeviceIdentities::DeviceIdentities(std::uint32_t lookUpMs) : LookUpMs(lookUpMs) {}

void DeviceIdentities::LookUp(const std::vector<PortName>& ports) {
  std::set<std::string> names;
  for (const PortName& port : ports) {
    const std::optional<NetworkAddress> address = AddressOf(NameOf(port));
    if (address && !CanonicalNumericHost(address->Host)) names.insert(Lowered(address->Host));
  }
  const std::vector<std::string> hosts(names.begin(), names.end());
  const auto addresses = LookUpAddresses(hosts, LookUpMs);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (addresses[i]) Found[hosts[i]] = *addresses[i];
  }
}

std::vector<std::string> DeviceIdentities::Of(const PortName& port) const {
  const std::string name = NameOf(port);
  if (LooksLikeNetworkAddress(name)) {
    const std::optional<NetworkAddress> address = AddressOf(name);
    if (!address) return {name};
    std::vector<std::string> devices = {AddressIdentity(address->Host, address->Port)};
    const auto found = Found.find(Lowered(address->Host));
    if (found != Found.end()) {
      for (const std::string& at : found->second) {
        devices.push_back(AddressIdentity(at, address->Port));
      }
    }
    return devices;
  }
  if (const std::optional<int> number = ComNumberOfName(name)) {
    return {"COM" + std::to_string(*number)};
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(PathFromUtf8(name), error);
  return {error ? name : Utf8OfPath(real)};
}

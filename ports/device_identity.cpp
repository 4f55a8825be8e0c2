/*
 * Gives each port a list of identity texts, so that two ports are the same device when their lists
 * share an entry. LookUp asks for the host names' addresses and stores them in Found; Of only
 * reads that map, so it must come after LookUp for a name to be matched with its addresses. Both
 * go through DeviceBehind first and look at the device it gives.
 */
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

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A device server's address that parsed.
bool HasAddress(const ResolvedDevice& device) {
  return device.What == ResolvedDevice::Kind::Rfc2217 ||
         device.What == ResolvedDevice::Kind::RawTcp;
}

}  // namespace

DeviceIdentities::DeviceIdentities(std::uint32_t lookUpMs) : LookUpMs(lookUpMs) {}

void DeviceIdentities::LookUp(const std::vector<ResolvedDevice>& ports) {
  // The set drops repeated names, and small letters make "Box" and "box" one lookup.
  std::set<std::string> names;
  for (const ResolvedDevice& port : ports) {
    const ResolvedDevice device = DeviceBehind(port);
    // A numeric host needs no lookup: AddressIdentity brings it to its one form by itself.
    if (HasAddress(device) && !CanonicalNumericHost(device.Address.Host)) {
      names.insert(Lowered(device.Address.Host));
    }
  }
  const std::vector<std::string> hosts(names.begin(), names.end());
  const std::vector<HostAddresses> addresses = LookUpAddresses(hosts, LookUpMs);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    // Results are matched to names by index. A name without addresses adds nothing here, and Of
    // then returns its own identity alone.
    if (addresses[i].What == HostAddresses::End::Found) Found[hosts[i]] = addresses[i].Addresses;
  }
}

std::vector<std::string> DeviceIdentities::Of(const ResolvedDevice& port) const {
  const ResolvedDevice device = DeviceBehind(port);
  if (device.What == ResolvedDevice::Kind::NotAnAddress) return {device.Text};
  if (HasAddress(device)) {
    const NetworkAddress& address = device.Address;
    std::vector<std::string> devices = {AddressIdentity(address.Host, address.Port)};
    const auto found = Found.find(Lowered(address.Host));
    if (found != Found.end()) {
      for (const std::string& at : found->second) {
        devices.push_back(AddressIdentity(at, address.Port));
      }
    }
    return devices;
  }
  const std::string& name = device.Text;
  if (const std::optional<int> number = ComNumberOfName(name)) {
    return {"COM" + std::to_string(*number)};
  }
  // Links are followed as far as the path exists; when that fails, the name stands as written.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(PathFromUtf8(name), error);
  return {error ? name : Utf8OfPath(real)};
}

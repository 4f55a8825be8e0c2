/*
 * Reduces a port's name to strings that can be compared to see whether two names mean one device.
 * Of tries a network address first, then a COM name, then a file system path. Only host names
 * reach AddressesOf, which remembers each answer and spends a time budget shared by all lookups of
 * the object.
 */
#include "platform/device_identity.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/address_lookup.h"
#include "platform/clock.h"
#include "platform/com_number.h"
#include "platform/comm.h"
#include "platform/file_places.h"
#include "platform/network_address.h"

DeviceIdentities::DeviceIdentities(std::uint32_t eachMs, std::uint32_t allMs)
    : EachMs(eachMs), LeftMs(allMs) {}

std::vector<std::string> DeviceIdentities::Of(int comNumber, const std::string& deviceName) {
  const std::string name =
      deviceName.empty() ? comm::CommDevicePath(("COM" + std::to_string(comNumber) + ":").c_str())
                         : deviceName;
  if (LooksLikeNetworkAddress(name)) {
    std::string error;
    const std::optional<NetworkAddress> address = ParseNetworkAddress(name, error);
    // An address that does not parse stands for itself, so equal spellings still match.
    if (!address) return {name};
    std::vector<std::string> devices = {AddressIdentity(address->Host, address->Port)};
    if (!CanonicalNumericHost(address->Host)) {
      for (const std::string& at : AddressesOf(address->Host)) {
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

const std::vector<std::string>& DeviceIdentities::AddressesOf(const std::string& host) {
  std::string key = host;
  // Host names ignore case, so differing spellings share one entry; the cast keeps tolower defined
  // for bytes above 127.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto known = Looked.find(key);
  if (known != Looked.end()) return known->second;
  // The entry exists before the lookup, so a failure or a spent budget is remembered as an empty
  // list and not tried again.
  std::vector<std::string>& addresses = Looked[key];
  if (LeftMs == 0) return addresses;
  const std::uint32_t start = TickCount();
  addresses = LookUpAddresses(host, std::min(EachMs, LeftMs)).value_or(std::vector<std::string>{});
  // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const std::uint32_t used = TickCount() - start;
  LeftMs = used >= LeftMs ? 0 : LeftMs - used;
  return addresses;
}

#include "platform/device_identity.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/com_number.h"
#include "platform/comm.h"
#include "platform/file_places.h"
#include "platform/network_address.h"

std::string DeviceIdentityOf(int comNumber, const std::string& deviceName) {
  std::string name = deviceName.empty()
                         ? comm::CommDevicePath(("COM" + std::to_string(comNumber) + ":").c_str())
                         : deviceName;
  if (LooksLikeNetworkAddress(name)) {
    std::string error;
    const std::optional<NetworkAddress> address = ParseNetworkAddress(name, error);
    if (!address) return name;
    std::string host = address->Host;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "tcp " + host + " " + std::to_string(address->Port);
  }
  if (const std::optional<int> number = ComNumberOfName(name)) {
    return "COM" + std::to_string(*number);
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(PathFromUtf8(name), error);
  return error ? name : Utf8OfPath(real);
}

// Which devices a port's name stands for, so that two names of one device are known as one: a
// COM number through the ports folder (or the system's numbering), a path with its links
// followed (/dev/serial/by-id/... is /dev/ttyUSB0), a Windows port by its number, and a device
// server's port whatever the mode: a numeric host in its one form (127.1 is 127.0.0.1), a host
// name as itself and at each address it has, looked up as a connection looks it up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DeviceIdentities {
 public:
  // A host name is looked up once, for at most `eachMs`, and all of them for at most `allMs`:
  // past that a name stands for itself alone.
  DeviceIdentities(std::uint32_t eachMs, std::uint32_t allMs);

  // The devices for COM `comNumber` when `deviceName` is empty, else for `deviceName`.
  std::vector<std::string> Of(int comNumber, const std::string& deviceName);

 private:
  const std::vector<std::string>& AddressesOf(const std::string& host);

  std::uint32_t EachMs;
  std::uint32_t LeftMs;
  std::map<std::string, std::vector<std::string>> Looked;  // by host name
};

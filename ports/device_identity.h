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

#include "ports/resolved_device.h"

class DeviceIdentities {
 public:
  // The names are looked up for at most `lookUpMs` in all.
  explicit DeviceIdentities(std::uint32_t lookUpMs);

  // Looks up the host names of these ports' device servers, all at once: past the time given,
  // a name stands for itself alone.
  void LookUp(const std::vector<ResolvedDevice>& ports);

  // The devices a port stands for; for a host name, with the addresses LookUp found.
  std::vector<std::string> Of(const ResolvedDevice& port) const;

 private:
  std::uint32_t LookUpMs;
  std::map<std::string, std::vector<std::string>> Found;  // by the host name in small letters
};

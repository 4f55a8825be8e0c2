// Names of the communications devices on Windows: a name is the system's own (COM3:, \\.\COM12),
// but for a COM number the program maps to a device server's address.
#include <string>

#include "ports/com_number.h"
#include "ports/resolved_device.h"

ResolvedDevice DeviceOfCommName(const std::string& name) {
  if (const auto number = ComNumberOfName(name)) {
    if (const auto address = AddressOfComNumber(*number)) return ResolvedDevice::Named(*address);
  }
  return ResolvedDevice::Named(name);
}

// Names of the communications devices on Windows: a name is the system's own (COM3:, \\.\COM12).
#include <cstring>
#include <string>

#include "devices/comm_device.h"
#include "ports/com_number.h"
#include "serial/comm.h"

// A name is the system's own (COM3:, \\.\COM12), but for a COM number the program maps to
// a device server's address.
std::string comm::CommDevicePath(const char* name) {
  const std::string text = name != nullptr ? name : "";
  if (const auto number = ComNumberOfName(text)) {
    if (const auto address = AddressOfComNumber(*number)) return *address;
  }
  return text;
}

std::string WordsForCommErrno(int error) { return std::strerror(error); }

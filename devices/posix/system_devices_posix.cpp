// The system's devices behind the communications handles on POSIX: terminals through termios
// (termios_device.cpp), and the words for what failed.
#include <cerrno>
#include <cstring>
#include <string>

#include "devices/comm_device.h"
#include "devices/network_device.h"
#include "devices/posix/termios_device.h"
#include "ports/posix/comm_names.h"
#include "serial/comm.h"

std::unique_ptr<CommDevice> OpenSystemCommDevice(const std::string& name) {
  if (LooksLikeNetworkAddress(name)) return ConnectNetworkDevice(name);
  // Through a dead simulator's link lies somebody else's terminal, or nothing.
  if (IsLeftBySimulator(name)) {
    errno = ENOENT;
    return nullptr;
  }
  return OpenTermiosDevice(name);
}

std::string WordsForCommErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "Permission denied: is your user in the dialout group?";
    case EBUSY:
      return "Device or resource busy: another program holds the port";
    case ENOTTY:
      return "not a serial device";
    case EIO:
      return "Input/output error: the device has gone away";
    default:
      return std::strerror(error);
  }
}

// Names of the communications devices on Windows: a name is the system's own (COM3:, \\.\COM12).
#include <cstring>
#include <string>

#include "platform/comm.h"
#include "platform/comm_device.h"

std::string comm::CommDevicePath(const char* name) { return name != nullptr ? name : ""; }

std::string WordsForCommErrno(int error) { return std::strerror(error); }

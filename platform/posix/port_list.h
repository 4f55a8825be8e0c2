// Inside the POSIX layer: the port list over given system folders, so that tests can hand it
// a made-up sysfs and /dev.
#pragma once

#include <string>
#include <vector>

#include "platform/comm.h"

struct SystemFolders {
  std::string Sysfs = "/sys";
  std::string Dev = "/dev";
  std::string Ports;  // the ports folder; empty: the user's
};

std::vector<SerialPortInfo> ListSerialPortsIn(const SystemFolders& system);

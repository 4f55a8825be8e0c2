// Inside the POSIX layer: the port list over given system folders, so that tests can hand it
// a made-up sysfs and /dev.
#pragma once

#include <string>
#include <vector>

#include "ports/serial_ports.h"

struct SystemFolders {
  std::string Sysfs = "/sys";
  std::string Dev = "/dev";
  std::string Ports;  // the ports folder; empty: the user's
};

std::vector<SerialPortInfo> ListSerialPortsIn(const SystemFolders& system);

// The /dev/serial/by-id name of a device, or empty.
std::string StableNameOf(const std::string& device, const SystemFolders& system);

// True when `path` is a character device of the tty class (looked up in sysfs, never opened).
bool IsTerminalDevice(const std::string& path, const SystemFolders& system);

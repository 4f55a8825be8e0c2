// How COM port numbers map to devices on POSIX.
#pragma once

#include <optional>
#include <string>

// The number in "COM<n>:" or "\\.\COM<n>", or nothing for any other name.
std::optional<int> ComNumberOfName(const std::string& name);
// $XDG_CONFIG_HOME/quorvane/ports (default ~/.config/quorvane/ports).
std::string PortsFolder();
// The ports-folder link that gives a device the number COM<n>: PortsFolder()/com<n>.
std::string ComLinkPath(int number);
// The ports-folder link com<n> when it exists, else /dev/ttyS<n-1>.
std::string ComPortPath(int number);

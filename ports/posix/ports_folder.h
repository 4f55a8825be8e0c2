// The ports folder on POSIX, where a link com<n> gives a device the number COM n: where it is
// and what its links lead to. logger-sim makes its COM links there too.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/quorvane/ports (default ~/.config/quorvane/ports, the home from $HOME or
// else the password database); empty when the user has no home at all.
std::string PortsFolder();
// The ports-folder link that gives a device the number COM<n>: PortsFolder()/com<n>; empty
// without a ports folder.
std::string ComLinkPath(int number);
// Where a symbolic link leads, as it is written; empty for no link.
std::string LinkTarget(const std::string& link);

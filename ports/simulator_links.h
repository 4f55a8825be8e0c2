// What a simulated logger on a pseudo-terminal (logger-sim) needs of the system, on POSIX: the
// ports folder and the COM links it makes there, links that lead through its own process so
// that they lead nowhere once it has ended, and the line speed the other side has set.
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

// The target of a logger-sim's link to its pseudo-terminal: /proc/<pid>/root/dev/pts/<n>.
std::string SimulatorLinkTarget(long pid, const std::string& ptySlave);
// True when `path` is a link of a logger-sim that no longer holds its terminal.
bool IsLeftBySimulator(const std::string& path);

// The speed, in bits per second, that the terminal `fd` (either side of a pseudo-terminal) is
// set to, however it was set. False with errno on failure.
bool GetActualBaudRate(int fd, unsigned& rate);

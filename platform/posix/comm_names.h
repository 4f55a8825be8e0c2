// How COM port numbers map to devices on POSIX.
#pragma once

#include <optional>
#include <string>

#include "platform/simulator_links.h"

// The number in "COM<n>:" or "\\.\COM<n>", or nothing for any other name.
std::optional<int> ComNumberOfName(const std::string& name);

enum class ComLinkState {
  None,             // no com<n> in the ports folder
  Leads,            // a link to something that exists
  Dangling,         // a link to nothing
  LeftBySimulator,  // a link that a logger-sim made and outlived
  NotALink,         // a file or folder of that name
};
// What com<n> in the ports folder is; `target` gets a link's target.
ComLinkState StateOfComLink(int number, std::string* target);

// The ports-folder entry com<n> when there is one, else /dev/ttyS<n-1>.
std::string ComPortPath(int number);

// logger-sim's links lead through its own process, /proc/<pid>/root/dev/pts/<n>: they lead
// nowhere once it has ended, and another program that gets the same terminal later is never
// reached through them.
struct SimulatorLink {
  long Pid;
  int PtyIndex;
};
std::optional<SimulatorLink> ParseSimulatorLink(const std::string& target);
// True while that logger-sim runs and holds that pseudo-terminal.
bool SimulatorHoldsPty(const SimulatorLink& link);

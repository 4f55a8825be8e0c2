// How COM port numbers map to devices on POSIX.
#pragma once

#include <optional>
#include <string>

#include "ports/com_number.h"
#include "ports/simulator_links.h"

enum class ComLinkState {
  None,             // no com<n> in the ports folder
  Leads,            // a link to something that exists
  Dangling,         // a link to nothing
  LeftBySimulator,  // a link that a logger-sim made and outlived
  Address,          // a link whose target is the address of a device server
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

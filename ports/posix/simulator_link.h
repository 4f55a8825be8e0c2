// logger-sim's links in the ports folder lead through its own process,
// /proc/<pid>/root/dev/pts/<n>: they lead nowhere once it has ended, and another program that
// gets the same pseudo-terminal later is never reached through them. What the program needs to
// tell such a link, left behind, from a port.
#pragma once

#include <optional>
#include <string>

struct SimulatorLink {
  long Pid;
  int PtyIndex;
};
// The link's target read as a logger-sim's; nothing for a target of any other form.
std::optional<SimulatorLink> ParseSimulatorLink(const std::string& target);
// True while that logger-sim runs and holds that pseudo-terminal.
bool SimulatorHoldsPty(const SimulatorLink& link);
// True when `path` is a link of a logger-sim that no longer holds its terminal. Only a link with
// a simulator link's form is looked at further.
bool IsLeftBySimulator(const std::string& path);

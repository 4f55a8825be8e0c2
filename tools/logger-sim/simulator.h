// The simulated logger itself: it reads command bytes from the master side of a pseudo-terminal,
// answers each command as its scenario says, and logs what it saw.
#pragma once

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/logger-sim/pty_line.h"
#include "tools/logger-sim/scenarios.h"

namespace loggersim {

struct Options {
  bool Once = false;
  std::optional<int> Com;
  std::string WinePrefix;
  Scenario Behaviour;
  bool Fast = false;
  std::string LogPath;
  bool Quiet = false;
  // hang-up: close the line right after the last byte went out, with what the program has
  // not read yet still queued (a backlog that the hang-up drops).
  bool HangUpAtOnce = false;
  // The output is written at most every this many milliseconds, what is due by then at once
  // (0: each byte when it is due). Many loggers in one process write in slices, so that the
  // pseudo-terminals' delivery keeps up; the byte rate stays that of the line.
  int OutputSliceMs = 0;
};

// Bytes as text for the log and messages: printable ASCII as it is, the rest as \xNN.
std::string Printable(const std::string& bytes);

// Set by the signal handlers; the simulator ends at its next turn.
extern volatile std::sig_atomic_t stopRequested;

// The log of what the logger receives (--log FILE), begun with its heading; null, with the
// reason on stderr, where it cannot be written.
std::FILE* OpenLog(const std::string& path);

// Serves the line until a stop is requested, the line is hung up or --once is done. Returns
// the exit status.
int RunSimulator(PseudoTerminal& line, const Options& options, std::FILE* log);

}  // namespace loggersim

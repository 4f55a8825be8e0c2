// logger-sim: a data logger on a pseudo-terminal, for trying Quorvane without hardware and for
// the end-to-end tests.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "ports/posix/ports_folder.h"
#include "tools/logger-sim/command_line.h"
#include "tools/logger-sim/many_loggers.h"
#include "tools/logger-sim/pty_line.h"
#include "tools/logger-sim/simulator.h"

namespace {

using namespace loggersim;

// Only sets the flag, since little else is allowed inside a signal handler. The simulator's loop
// tests it before each turn, and the signal also interrupts its poll().
void RequestStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardStreamsOpen();
  Options options;
  std::size_t count = 1;
  if (const auto status = ParseOptions(argc, argv, options, count)) return *status;

  // With these handlers a stop request lets main return normally, so the links are removed and the
  // log is closed.
  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // Writing to a pipe whose reader has gone then fails with an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);
  if (count > 1) return RunMany(options, count);

  PseudoTerminal line;
  std::string error;
  if (!line.Open(error)) {
    std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
    return 1;
  }
  // Declared after the line, so on an early return its destructor removes the links made so far
  // before the pseudo-terminal closes.
  LinkSet links;
  if (options.Com) {
    const std::string com = "com" + std::to_string(*options.Com);
    if (PortsFolder().empty()) {
      std::fprintf(stderr,
                   "logger-sim: there is no ports folder for --com: the user has no home folder "
                   "(HOME is unset and the password database names none); set HOME or "
                   "XDG_CONFIG_HOME\n");
      return 1;
    }
    // Through this process: the links lead nowhere once it has ended, however it ended.
    const std::string target = SimulatorLinkTarget(getpid(), line.SlavePath());
    if (!links.Add(ComLinkPath(*options.Com), target, error) ||
        (!options.WinePrefix.empty() &&
         !links.Add(options.WinePrefix + "/dosdevices/" + com, target, error))) {
      std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
      return 1;
    }
  }
  std::FILE* log = nullptr;
  if (!options.LogPath.empty()) {
    log = OpenLog(options.LogPath);
    if (log == nullptr) return 1;
  }
  // Printed once the links exist, and flushed because stdout into a pipe is buffered and a waiting
  // program would not see the device.
  std::printf("%s\n", line.SlavePath().c_str());
  std::fflush(stdout);

  const int status = RunSimulator(line, options, log);
  links.RemoveAll();
  if (log != nullptr) std::fclose(log);
  return status;
}

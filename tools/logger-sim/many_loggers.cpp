#include "tools/logger-sim/many_loggers.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/logger-sim/pty_line.h"

namespace loggersim {

int RunMany(Options options, std::size_t count) {
  // A thousand loggers each writing a byte a millisecond keep the kernel's pseudo-terminal
  // delivery so busy that bytes arrive late and together; in slices of 10 ms they do not.
  options.OutputSliceMs = 10;
  std::vector<std::unique_ptr<PseudoTerminal>> lines;
  std::vector<std::FILE*> logs(count, nullptr);
  std::string error;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<PseudoTerminal>());
    if (!lines.back()->Open(error)) {
      std::fprintf(stderr, "logger-sim: logger %zu: %s\n", i + 1, error.c_str());
      return 1;
    }
    if (!options.LogPath.empty()) {
      logs[i] = OpenLog(options.LogPath + "." + std::to_string(i + 1));
      if (logs[i] == nullptr) return 1;
    }
  }
  for (const auto& line : lines) std::printf("%s\n", line->SlavePath().c_str());
  std::fflush(stdout);
  std::vector<int> statuses(count, 0);
  std::vector<std::thread> loggers;
  for (std::size_t i = 0; i < count; ++i) {
    loggers.emplace_back([&, i] { statuses[i] = RunSimulator(*lines[i], options, logs[i]); });
  }
  for (std::thread& logger : loggers) logger.join();
  for (std::FILE* log : logs) {
    if (log != nullptr) std::fclose(log);
  }
  int status = 0;
  for (const int one : statuses) status = std::max(status, one);
  return status;
}

}  // namespace loggersim

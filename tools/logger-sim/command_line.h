// logger-sim's command line: its options and their help.
#pragma once

#include <cstddef>
#include <optional>

#include "tools/logger-sim/simulator.h"

namespace loggersim {

// Reads the options into `options` and the number of loggers (--count) into `count`. An exit
// status where the program ends here: 0 once the help is printed, 2 for a usage error (said
// on stderr).
std::optional<int> ParseOptions(int argc, char** argv, Options& options, std::size_t& count);

}  // namespace loggersim

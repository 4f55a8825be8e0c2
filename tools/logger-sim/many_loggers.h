// Many loggers in one process (--count), a fleet for the collection's benchmark.
#pragma once

#include <cstddef>

#include "tools/logger-sim/simulator.h"

namespace loggersim {

// Opens `count` pseudo-terminals and prints their devices, a line each, then serves each line
// by a thread of its own, exactly as one logger is (the logs FILE.1 to FILE.N). Returns the
// exit status of the worst.
int RunMany(Options options, std::size_t count);

}  // namespace loggersim

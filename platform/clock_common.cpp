// Which clock the program's waits use: the system's, or one a test installed.
#include "platform/clock.h"

namespace {
Clock* installed = nullptr;
}

Clock& CurrentClock() { return installed != nullptr ? *installed : SystemClock(); }

void InstallClock(Clock* clock) { installed = clock; }

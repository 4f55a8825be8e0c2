#include "platform/clock.h"

namespace {
Clock* installed = nullptr;
}

Clock& CurrentClock() { return installed != nullptr ? *installed : SystemClock(); }

void InstallClock(Clock* clock) { installed = clock; }

// The clock layer: the millisecond tick counter, the UTC date and time, and the idle wait.
// Every wait in the program goes through here, so tests can install a fake clock and run
// a two-second silence in no real time.
#pragma once

#include <cstdint>

#include "platform/stop_request.h"

struct UtcDateTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
  virtual std::uint32_t TickCount() = 0;
  virtual UtcDateTime UtcNow() = 0;
  // Gives the processor away for at least `ms` milliseconds of real time (so the tick
  // counter has then moved on by at least `ms`). Returns at once for 0.
  virtual void IdleWait(std::uint32_t ms) = 0;
};

// The clock of the operating system.
Clock& SystemClock();

// The clock that the program's waits use: the system clock unless a test installed another.
Clock& CurrentClock();
// Installs `clock` (nullptr restores the system clock). For tests.
void InstallClock(Clock* clock);

inline std::uint32_t TickCount() { return CurrentClock().TickCount(); }
inline UtcDateTime UtcNow() { return CurrentClock().UtcNow(); }
// No wait lasts past the time limit of the calling thread's work (StopScope).
inline void IdleWait(std::uint32_t ms) { CurrentClock().IdleWait(WaitWithinStop(ms)); }

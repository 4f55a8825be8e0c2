#include "serial/stopwatch.h"

#include "platform/clock.h"
#include "platform/stop_request.h"

void Stopwatch::Restart() { Start = TickCount(); }

std::uint32_t Stopwatch::Elapsed() const { return TickCount() - Start; }

int Stopwatch::Exceeded(std::uint32_t limit) const { return Elapsed() > limit ? 1 : 0; }

// One sleep of ms + 1 real milliseconds from the start reading is enough for the tick count
// to pass the limit, and ends the wait as early as that allows, rather than somewhere inside
// the following tick.
void Stopwatch::Delay(std::uint32_t ms) {
  Restart();
  if (ms < UINT32_MAX) IdleWait(ms + 1);
  // A stop request ends the wait early.
  while (!Exceeded(ms) && !StopRequested()) IdleWait(1);
}

#include "serial/stopwatch.h"

#include "platform/clock.h"

void Stopwatch::Restart() { Start = TickCount(); }

std::uint32_t Stopwatch::Elapsed() const { return TickCount() - Start; }

int Stopwatch::Exceeded(std::uint32_t limit) const { return Elapsed() > limit ? 1 : 0; }

void Stopwatch::Delay(std::uint32_t ms) {
  Restart();
  for (std::uint32_t elapsed = Elapsed(); elapsed <= ms; elapsed = Elapsed()) {
    IdleWait(ms - elapsed + 1);
  }
}

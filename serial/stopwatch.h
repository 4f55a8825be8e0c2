// A millisecond stopwatch on the tick counter. Intervals are measured modulo 2^32, so one
// that spans the counter's wrap-around is still right.
#pragma once

#include <cstdint>

class Stopwatch {
 public:
  Stopwatch() { Restart(); }

  void Restart();
  std::uint32_t Elapsed() const;
  // 1 when more than `limit` milliseconds have passed (strictly greater), else 0.
  int Exceeded(std::uint32_t limit) const;
  // Returns once more than `ms` milliseconds have passed, sleeping rather than spinning, or
  // as soon as a stop is requested.
  void Delay(std::uint32_t ms);

 private:
  std::uint32_t Start = 0;
};

// The clock on POSIX: CLOCK_MONOTONIC for the tick counter, the UTC time, sleeping waits.
#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

std::int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class PosixClock final : public Clock {
 public:
  std::uint32_t TickCount() override {
    return static_cast<std::uint32_t>(MonotonicNanos() / kNanosPerMilli);
  }

  UtcDateTime UtcNow() override {
    const std::time_t seconds = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  }

  void IdleWait(std::uint32_t ms) override {
    if (ms == 0) return;
    // An absolute deadline, so that a signal that interrupts the sleep does not stretch it.
    const std::int64_t wake = MonotonicNanos() + static_cast<std::int64_t>(ms) * kNanosPerMilli;
    timespec until{static_cast<time_t>(wake / 1'000'000'000),
                   static_cast<long>(wake % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

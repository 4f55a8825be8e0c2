// The clock on POSIX: CLOCK_MONOTONIC for the tick counter, the UTC time, sleeping waits.
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/stop_request.h"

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
    // Counted against one deadline, so that a signal that interrupts the sleep does not
    // stretch it; a stop request ends it.
    const std::int64_t wake = MonotonicNanos() + static_cast<std::int64_t>(ms) * kNanosPerMilli;
    for (;;) {
      if (StopRequested()) return;
      const std::int64_t left = wake - MonotonicNanos();
      if (left <= 0) return;
      const timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                             static_cast<long>(left % 1'000'000'000)};
      pollfd stop{StopRequestDescriptor(), POLLIN, 0};
      ppoll(&stop, stop.fd >= 0 ? 1 : 0, &timeout, nullptr);
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

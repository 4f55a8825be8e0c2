// clang-format off
// <windows.h> first: the other system headers build on it.
#include "platform/win32_lean.h"
#include <timeapi.h>
// clang-format on

#include <algorithm>

#include "platform/clock.h"
#include "platform/stop_request.h"

namespace {

constexpr long long kLongestSleepMs = 250;

class Win32Clock final : public Clock {
 public:
  // Without a 1 ms timer period Sleep(1) lasts a whole scheduler quantum (about 15.6 ms),
  // which would make every paced command byte late.
  Win32Clock() { timeBeginPeriod(1); }
  ~Win32Clock() override { timeEndPeriod(1); }

  // timeGetTime moves by 1 ms under timeBeginPeriod(1) and wraps at 2^32 like GetTickCount;
  // GetTickCount itself follows the ~15.6 ms system tick, which would make every "more than
  // 100 ms" up to one tick late.
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(timeGetTime()); }

  UtcDateTime UtcNow() override {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }

  void IdleWait(std::uint32_t ms) override {
    if (ms == 0) return;
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const long long wanted = frequency.QuadPart * ms / 1000;
    // Sleep may end a little early or late; finish on the performance counter itself. Each
    // Sleep ends a little after its time (under Wine 0.1 to 0.2 ms), so the wait is as few
    // of them as can be: the whole wait in one, in slices of a quarter second at most so that
    // a stop request is seen as soon as in a read of the port.
    for (;;) {
      if (StopRequested()) return;
      LARGE_INTEGER now{};
      QueryPerformanceCounter(&now);
      const long long left = wanted - (now.QuadPart - start.QuadPart);
      if (left <= 0) return;
      const long long leftMs = left * 1000 / frequency.QuadPart;
      Sleep(static_cast<DWORD>(std::clamp<long long>(leftMs, 1, kLongestSleepMs)));
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static Win32Clock clock;
  return clock;
}

#include "platform/clock.h"
#include "platform/stop_request.h"

namespace {

struct ThreadStop {
  bool Armed = false;
  std::uint32_t Start = 0;
  std::uint32_t LimitMs = 0;
};

thread_local ThreadStop stop;

}  // namespace

void StopThisThreadAfter(std::uint32_t ms) { stop = {true, TickCount(), ms}; }

void EndThisThreadsStop() { stop = {}; }

bool ThreadStopRequested() {
  return stop.Armed && static_cast<std::uint32_t>(TickCount() - stop.Start) >= stop.LimitMs;
}

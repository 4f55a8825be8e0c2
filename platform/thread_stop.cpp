// The stop of one piece of work: a scope of the thread that does it, which its own waits look
// at. The scope is made and ended by that thread alone; others reach the work only through its
// std::stop_source.
#include <algorithm>

#include "platform/clock.h"
#include "platform/stop_request.h"

namespace {

thread_local StopScope* innermost = nullptr;

}  // namespace

StopScope::StopScope(std::stop_source& source, std::uint32_t limitMs)
    : Source(source), Start(TickCount()), LimitMs(limitMs), Outer(innermost) {
  innermost = this;
}

StopScope::~StopScope() { innermost = Outer; }

bool StopScope::LimitPassed() const {
  return static_cast<std::uint32_t>(TickCount() - Start) >= LimitMs;
}

std::uint32_t StopScope::MsLeft() const {
  const auto used = static_cast<std::uint32_t>(TickCount() - Start);
  return used >= LimitMs ? 0 : LimitMs - used;
}

bool StopScope::Requested() {
  if (Source.stop_requested()) return true;
  if (StopSignal() != 0 || LimitPassed()) Source.request_stop();
  return Source.stop_requested();
}

bool StopRequested() {
  if (innermost != nullptr) return innermost->Requested();
  return StopSignal() != 0;
}

std::uint32_t WaitWithinStop(std::uint32_t ms) {
  return innermost != nullptr ? std::min(ms, innermost->MsLeft()) : ms;
}

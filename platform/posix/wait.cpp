/*
 * Waits on one descriptor while a deadline, a stop request and the time limit of the calling
 * thread's work can each end the wait. WaitForDescriptor works out the poll time-out anew on each
 * turn, from Deadline::RemainingPollMs through WithinStop, so an interrupted wait goes on with
 * what is left. The stop descriptor is polled beside the caller's, which lets a stop wake even a
 * wait without a deadline.
 */
#include "platform/posix/wait.h"

#include <poll.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/stop_request.h"

namespace {

constexpr std::uint64_t kLongestPollMs = 1u << 30;

// A poll time-out (-1: none) cut to the time limit of the calling thread's work.
int WithinStop(int pollMs) {
  const std::uint32_t longest = pollMs < 0 ? UINT32_MAX : static_cast<std::uint32_t>(pollMs);
  const std::uint32_t within = WaitWithinStop(longest);
  if (within == longest) return pollMs;
  return static_cast<int>(std::min<std::uint64_t>(within, kLongestPollMs));
}

}  // namespace

Deadline Deadline::In(std::uint64_t ms) {
  Deadline deadline;
  deadline.Limited = true;
  deadline.Start = TickCount();
  deadline.LimitMs = ms;
  return deadline;
}

bool Deadline::Passed() const {
  return Limited && static_cast<std::uint32_t>(TickCount() - Start) >= LimitMs;
}

int Deadline::RemainingPollMs() const {
  if (!Limited) return -1;
  // Subtracting in 32 bits keeps the result right when the tick counter wraps: from 0xFFFFFFF0 to
  // 0x10 is 32 ms.
  const std::uint64_t elapsed = static_cast<std::uint32_t>(TickCount() - Start);
  if (elapsed >= LimitMs) return 0;
  return static_cast<int>(std::min(LimitMs - elapsed, kLongestPollMs));
}

WaitResult WaitForDescriptor(int fd, short events, const Deadline& deadline, short& revents) {
  for (;;) {
    if (StopRequested()) return WaitResult::Stopped;
    pollfd watch[2] = {{fd, events, 0}, {StopRequestDescriptor(), POLLIN, 0}};
    // Without a stop pipe its descriptor is -1, and only the caller's is watched.
    const nfds_t count = watch[1].fd >= 0 ? 2 : 1;
    const int ready = poll(watch, count, WithinStop(deadline.RemainingPollMs()));
    revents = watch[0].revents;
    // Data that arrives together with a stop is still reported as ready; the stop is seen on the
    // next call.
    if (ready > 0 && revents != 0) return WaitResult::Ready;
    if (ready > 0) return WaitResult::Stopped;
    // Woken at the time limit of the thread's work, or at the deadline.
    if (ready == 0) return StopRequested() ? WaitResult::Stopped : WaitResult::TimedOut;
    if (errno != EINTR) return WaitResult::Failed;
    if (deadline.Passed()) return WaitResult::TimedOut;
  }
}

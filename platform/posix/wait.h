// Waiting on a descriptor, inside the POSIX layer: one deadline type for every time-out, one
// place that restarts calls a signal interrupted.
#pragma once

#include <cerrno>
#include <cstdint>

// A point in time on the tick counter after which a wait gives up, or none at all.
class Deadline {
 public:
  static Deadline Never() { return Deadline(); }
  static Deadline In(std::uint64_t ms);

  bool Passed() const;
  // What is left, for poll(): -1 without a limit, else 0 or more milliseconds.
  int RemainingPollMs() const;

 private:
  Deadline() = default;
  bool Limited = false;
  std::uint32_t Start = 0;
  std::uint64_t LimitMs = 0;
};

// Stopped: a stop was requested (platform/stop_request.h) before the descriptor was ready.
enum class WaitResult { Ready, TimedOut, Failed, Stopped };

// Waits until `fd` reports one of `events` (or a condition: hang-up, error), the deadline
// passes, or a stop is requested. A signal restarts the wait with the time that is left. `revents`
// gets what poll saw.
WaitResult WaitForDescriptor(int fd, short events, const Deadline& deadline, short& revents);

// Repeats a system call for as long as a signal interrupts it.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// A request to stop the program from outside: Ctrl+C, kill, a terminal that closed (SIGINT,
// SIGTERM, SIGHUP on POSIX; the console's control events on Windows). Once one is made, every
// wait of the platform layer returns early, so the capture stops where it stands, keeps what
// it received and releases the port the normal way. A second request ends the program at once.
//
// One piece of work (a collection's site) may have a stop of its own as well: a
// std::stop_source that its time limit and the program's stop request, seen by every wait of
// the thread that does the work.
#pragma once

#include <cstdint>
#include <stop_token>

// Installs the handlers. Call once at start-up, before the port is opened.
void CatchStopRequests();

// The signal that asked the program to stop (on Windows SIGINT for any console event), or 0.
int StopSignal();

// While it lasts, the waits of the calling thread see `source` besides the program's stop
// request, and none of them lasts past the time limit of `limitMs` from now on the tick
// counter: once the limit has passed, or the program was asked to stop, the first look
// (StopRequested) requests `source`. Nothing keeps the time but the thread's own waits, so no
// thread is made for it. Scopes nest; the innermost counts.
class StopScope {
 public:
  StopScope(std::stop_source& source, std::uint32_t limitMs);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // Whether the time limit has passed: what asked the work to stop, rather than a signal.
  bool LimitPassed() const;
  // The milliseconds before the limit, 0 once it has passed.
  std::uint32_t MsLeft() const;
  // Looks at the limit and the program's request, and requests the source for them.
  bool Requested();

 private:
  std::stop_source& Source;
  std::uint32_t Start;
  std::uint32_t LimitMs;
  StopScope* Outer;
};

// Whether the calling thread's work is to stop: the program was asked to, or the thread's
// scope (if any) was requested.
bool StopRequested();

// `ms`, or what is left before the calling thread's time limit if that is sooner: the longest
// a wait may last.
std::uint32_t WaitWithinStop(std::uint32_t ms);

// A descriptor that turns readable once a stop is requested, for an event loop to watch
// (POSIX); -1 where there is none.
int StopRequestDescriptor();

// Makes a request as a signal would (for tests); 0 withdraws it.
void RequestStopForTest(int signal);

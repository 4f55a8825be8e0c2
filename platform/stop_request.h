// A request to stop the program from outside: Ctrl+C, kill, a terminal that closed (SIGINT,
// SIGTERM, SIGHUP on POSIX; the console's control events on Windows). Once one is made, every
// wait of the platform layer returns early, so the capture stops where it stands, keeps what
// it received and releases the port the normal way. A second request ends the program at once.
#pragma once

#include <cstdint>

// Installs the handlers. Call once at start-up, before the port is opened.
void CatchStopRequests();

// The signal that asked the program to stop (on Windows SIGINT for any console event), or 0.
int StopSignal();

// A stop for the work of one thread alone (a collection's site past its time limit): once `ms`
// have passed on the tick counter from the call, StopRequested() in the calling thread says so
// (StopSignal() does not). Waits notice it within their slices rather than at once. No other
// thread keeps the time, so none need be made for it.
void StopThisThreadAfter(std::uint32_t ms);
// No stop for the calling thread any more.
void EndThisThreadsStop();
bool ThreadStopRequested();

inline bool StopRequested() { return StopSignal() != 0 || ThreadStopRequested(); }

// A descriptor that turns readable once a stop is requested, for an event loop to watch
// (POSIX); -1 where there is none.
int StopRequestDescriptor();

// Makes a request as a signal would (for tests); 0 withdraws it.
void RequestStopForTest(int signal);

// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP set the request and write a byte to a
// pipe that every wait watches (the self-pipe), so a signal that lands just before a wait
// begins still ends it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/stop_request.h"

namespace {

volatile sig_atomic_t requested = 0;
int wakePipe[2] = {-1, -1};

void OnStopSignal(int signal) {
  if (requested != 0) {
    // Asked twice: the program is not stopping fast enough for the user. End it now.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  requested = signal;
  const int saved = errno;
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void CatchStopRequests() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns EINTR and the caller looks at the request.
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A progress line to a closed pipe must not end the capture: the write fails instead. So
  // does a report that reaches the file-size limit (ulimit -f): the run reports it and keeps
  // the report whole, rather than being killed in the middle of a line.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal() { return requested; }

void RequestStopForTest(int signal) {
  requested = signal;
  if (signal == 0) {
    char drain[16];
    while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
    }
  } else if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
  }
}

int StopRequestDescriptor() { return wakePipe[0]; }

// Standard streams on POSIX.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"

void EnsureStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor: this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void IgnoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

bool IsClosedPipeError(int error) { return error == EPIPE; }

void UseBinaryStandardOutput() {}

bool StandardOutputAbandoned() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  // A pipe whose reading end has closed reports POLLERR to its writer.
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLNVAL)) != 0;
}

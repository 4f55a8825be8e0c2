// Standard streams on POSIX.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal.h"

// A program started with one of these descriptors closed would get that number for the next file
// it opens, and messages for standard output or error would end up in that file. Going upwards
// matters: the lower numbers are already taken when open runs.
void EnsureStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor: this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

namespace {

// Whether the terminal database has an entry for `term`, where ncurses looks for one.
bool KnownTerminal(const std::string& term) {
  // The name becomes part of a path, so a slash or a dot name would lead out of the database
  // folders. It must not be empty either, as term[0] is used below; CanRedrawInPlace sees to that.
  if (term.find('/') != std::string::npos || term == "." || term == "..") return false;
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') {
    folders.emplace_back(own);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* more = std::getenv("TERMINFO_DIRS"); more != nullptr) {
    std::string list = more;
    // Empty items are skipped. "/a:/b" gives /a at colon 2, then /b with the end of the text as
    // its colon; start is then 6, past the size of 5, and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t colon = std::min(list.find(':', start), list.size());
      if (colon > start) folders.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                             "/usr/lib/terminfo", "/usr/local/share/terminfo"}) {
    folders.emplace_back(system);
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& folder : folders) {
    // Databases file an entry under its first letter or under that letter's hex code: xterm is in
    // x or in 78.
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      if (access((folder + "/" + sub + "/" + term).c_str(), R_OK) == 0) return true;
    }
  }
  return false;
}

}  // namespace

bool CanRedrawInPlace(std::FILE* stream) {
  if (!IsTerminal(stream)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  return KnownTerminal(term);
}

// Zero means that the width is unknown: the stream is no terminal, or the terminal reports no
// size.
int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void IgnoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

bool IsClosedPipeError(int error) { return error == EPIPE; }

void UseBinaryStandardOutput() {}

bool StandardOutputAbandoned() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  // A pipe whose reading end has closed reports POLLERR to its writer.
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLNVAL)) != 0;
}

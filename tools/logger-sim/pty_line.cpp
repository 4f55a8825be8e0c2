/*
 * Plays the wire for a simulated logger. The master side of a pseudo-terminal is opened here, and
 * symbolic links can give its slave further names; each link is recorded once made, so that it can
 * be taken away again. Replies are queued byte by byte with due times on one monotonic clock: the
 * caller asks how long to wait, then has the due bytes written to the master.
 */
#include "tools/logger-sim/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "ports/posix/ports_folder.h"
#include "ports/posix/simulator_link.h"
#include "text/quoted_name.h"
#include "tools/logger-sim/line_speed.h"

namespace loggersim {

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

PseudoTerminal::~PseudoTerminal() {
  if (MasterFd >= 0) close(MasterFd);
}

bool PseudoTerminal::Open(std::string& error) {
  // O_NONBLOCK makes a full or empty line return EAGAIN instead of stalling the caller's loop;
  // O_NOCTTY keeps it from becoming the process's controlling terminal.
  MasterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (MasterFd < 0 || grantpt(MasterFd) != 0 || unlockpt(MasterFd) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[128];
  if (ptsname_r(MasterFd, name, sizeof name) != 0) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  Slave = name;
  return true;
}

unsigned PseudoTerminal::LineSpeed() const {
  unsigned rate = 0;
  return MasterFd >= 0 && GetActualBaudRate(MasterFd, rate) ? rate : 0;
}

void PseudoTerminal::HangUp() {
  if (MasterFd >= 0) close(MasterFd);
  // Keeps the destructor from closing the same number again, which may by then belong to another
  // file.
  MasterFd = -1;
}

std::string SimulatorLinkTarget(long pid, const std::string& ptySlave) {
  return "/proc/" + std::to_string(pid) + "/root" + ptySlave;
}

bool LinkSet::Add(const std::string& link, const std::string& target, std::string& error) {
  std::error_code failure;
  std::filesystem::create_directories(std::filesystem::path(link).parent_path(), failure);
  struct stat info {};
  if (lstat(link.c_str(), &info) == 0) {
    // Only a simulator's own leftover may go: a link through a logger-sim that has ended
    // (only a logger-sim makes those), or one to a pseudo-terminal that is no more. Anything
    // else is the user's (a real adapter mapped to that COM number, say).
    const std::string existing = LinkTarget(link);
    // lstat() describes the link itself while stat() follows it, so a failing stat() means the
    // target is gone. S_ISLNK has to come first, because stat() overwrites info.
    const bool oldSimulatorLink = S_ISLNK(info.st_mode) && existing.rfind("/dev/pts/", 0) == 0 &&
                                  stat(link.c_str(), &info) != 0;
    if (!IsLeftBySimulator(link) && !oldSimulatorLink) {
      error = QuotedName(link) + " already exists" +
              (existing.empty() ? "" : " (-> " + QuotedName(existing) + ")") +
              "; not replacing it: choose another --com number";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    error = "cannot link " + QuotedName(link) + ": " + std::strerror(errno);
    return false;
  }
  Links.push_back({link, target});
  return true;
}

void LinkSet::RemoveAll() {
  // A link that someone has pointed elsewhere meanwhile is no longer ours.
  for (const Made& made : Links) {
    if (LinkTarget(made.Link) == made.Target) unlink(made.Link.c_str());
  }
  Links.clear();
}

void PacedOutput::Queue(const std::string& bytes, unsigned baud, double delayMs) {
  // Bytes still waiting move the start to the due time of the last one, which keeps the queue in
  // time order.
  const double start = std::max(NowMs(), Pending.empty() ? 0.0 : Pending.back().At) + delayMs;
  // Ten bits a byte at 9600 baud make 10 * 1000 / 9600, about 1.04 ms.
  const double msPerByte = baud == 0 ? 0.0 : 10.0 * 1000.0 / baud;
  double at = start;
  for (char c : bytes) {
    Pending.push_back({at, c});
    at += msPerByte;
  }
}

int PacedOutput::MsUntilDue() const {
  if (Pending.empty()) return -1;
  const double wait = Pending.front().At - NowMs();
  // Rounded up: 0.3 ms left gives 1, where 0 would make the caller's poll() spin until the byte is
  // due.
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait));
}

int PacedOutput::WriteDue(int fd) {
  const double now = NowMs();
  std::string chunk;
  for (const Due& due : Pending) {
    if (due.At > now) break;
    chunk.push_back(due.Byte);
  }
  if (chunk.empty()) return 0;
  const ssize_t written = write(fd, chunk.data(), chunk.size());
  if (written < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  // write() may take only part of the chunk; the rest keeps its due times and goes out on a later
  // call.
  Pending.erase(Pending.begin(), Pending.begin() + written);
  return static_cast<int>(written);
}

}  // namespace loggersim

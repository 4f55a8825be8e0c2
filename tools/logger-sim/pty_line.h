// The logger's end of the wire: the master side of a pseudo-terminal, the links that give its
// slave a COM number, and output paced at the line's byte rate.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace loggersim {

// Milliseconds on the monotonic clock, with fractions.
double NowMs();

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Opens a new pseudo-terminal; false with a reason on failure.
  bool Open(std::string& error);
  int Master() const { return MasterFd; }
  const std::string& SlavePath() const { return Slave; }
  // The speed the program on the slave side set, in bits per second (0 when unknown).
  unsigned LineSpeed() const;
  // Hangs the slave side up, as an unplugged adapter does.
  void HangUp();

 private:
  int MasterFd = -1;
  std::string Slave;
};

// The target of a link that gives the slave `ptySlave` a COM number: through this process,
// /proc/<pid>/root/dev/pts/<n>, so that the link leads nowhere once it has ended, however it
// ended (ports/posix/simulator_link.h tells such a link from a port).
std::string SimulatorLinkTarget(long pid, const std::string& ptySlave);

// Symbolic links to the slave that are removed again when the simulator ends. A link that
// exists already is never replaced (but for a dead simulator's), and only links that still
// point at the slave are removed.
class LinkSet {
 public:
  ~LinkSet() { RemoveAll(); }
  bool Add(const std::string& link, const std::string& target, std::string& error);
  void RemoveAll();

 private:
  struct Made {
    std::string Link;
    std::string Target;
  };
  std::vector<Made> Links;
};

// Bytes waiting to go out, each with the time it is due.
class PacedOutput {
 public:
  // Queues `bytes` to start at once (`delayMs` after what is queued already); at `baud` with
  // 10 bits a byte, or all at once for 0.
  void Queue(const std::string& bytes, unsigned baud, double delayMs = 0);
  bool Empty() const { return Pending.empty(); }
  // Milliseconds until the next byte is due (0 when one is due now); -1 when none waits.
  int MsUntilDue() const;
  // Writes what is due; returns the number of bytes written, -1 when the line is gone.
  int WriteDue(int fd);
  void Clear() { Pending.clear(); }

 private:
  struct Due {
    double At;
    char Byte;
  };
  std::deque<Due> Pending;
};

}  // namespace loggersim

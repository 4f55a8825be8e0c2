/*
 * Runs one logger as a single-threaded poll loop. Bytes read from the line are logged, collected
 * and matched against the stage commands; a match queues the scenario's reply, which later turns
 * write out as its bytes fall due. Flags set when a reply is queued take effect only once the
 * output has drained: hanging up, or counting the session as served. When the program closes the
 * port, the pending input and output are dropped and the loop waits for the next one, unless a
 * single finished session was asked for.
 */
#include "tools/logger-sim/simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace loggersim {

volatile std::sig_atomic_t stopRequested = 0;

// A backslash is written as \x5C, so an escape cannot be confused with received text. Tabs and
// line feeds are escaped too, which keeps each log event on one line with its columns intact.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

std::FILE* OpenLog(const std::string& path) {
  std::FILE* log = std::fopen(path.c_str(), "w");
  if (log == nullptr) {
    std::fprintf(stderr, "logger-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  std::fprintf(log, "# time_ms\tevent\tdetails\n");
  return log;
}

namespace {

constexpr double kMinimumCommandGapMs = 100.0;
constexpr double kEndlessLineEveryMs = 1000.0;
constexpr int kIdlePollMs = 50;
constexpr int kSettleBeforeHangUpMs = 300;
// How long a served session may stay open before --once ends the simulator without waiting for the
// program to close the port.
constexpr double kOnceGraceMs = 15000.0;

class Simulator {
 public:
  Simulator(PseudoTerminal& line, const Options& options, std::FILE* log)
      : Line(line), Settings(options), Log(log), Start(NowMs()) {}

  // Returns 1 when poll() or a read fails and 0 for every other end, a stop request included.
  int Run() {
    while (stopRequested == 0) {
      pollfd watch{Line.Master(), POLLIN, 0};
      // Asked for only when a byte is due: a line with room is writable at all times, and poll()
      // would return at once on every turn.
      if (!Output.Empty() && Output.MsUntilDue() == 0) watch.events |= POLLOUT;
      const int ready = poll(&watch, 1, NextTimeout());
      if (ready < 0 && errno != EINTR) return Fail("poll", errno);
      // Input is tested before the hang-up, so commands sent just before the program closed the
      // port are still read.
      if (ready > 0 && (watch.revents & POLLIN) != 0) {
        if (!TakeInput()) return 1;
      } else if (ready > 0 && (watch.revents & POLLHUP) != 0) {
        if (ClientClosed()) return 0;
        continue;
      }
      if (!SendDue()) return 0;
      if (Streaming && NowMs() >= NextStreamLine) QueueStreamLine();
      if (Served && Settings.Once && NowMs() - ServedAt > kOnceGraceMs) return 0;
    }
    return 0;
  }

 private:
  int NextTimeout() const {
    int timeout = kIdlePollMs;
    const int due = Output.MsUntilDue();
    // With a slice of 10 ms and the next byte due in 2 ms the wait is 10 ms, about ten bytes at
    // 9600 baud, written together. Without a slice it is 2 ms. Overdue bytes do not wait.
    if (due >= 0) timeout = std::min(timeout, due == 0 ? 0 : std::max(due, Settings.OutputSliceMs));
    if (Streaming) {
      timeout = std::min(timeout, std::max(0, static_cast<int>(NextStreamLine - NowMs())));
    }
    return timeout;
  }

  int Fail(const char* what, int error) {
    std::fprintf(stderr, "logger-sim: %s: %s\n", what, std::strerror(error));
    return 1;
  }

  void Note(const char* event, const std::string& details) {
    if (Log != nullptr) {
      std::fprintf(Log, "%.3f\t%s\t%s\n", NowMs() - Start, event, details.c_str());
      std::fflush(Log);
    }
  }

  void Warn(const std::string& message) {
    std::fprintf(stderr, "logger-sim: %s\n", message.c_str());
  }

  bool TakeInput() {
    char bytes[256];
    const ssize_t got = read(Line.Master(), bytes, sizeof bytes);
    // EIO is what Linux gives on a master whose slave is closed; it counts as no input, and the
    // hang-up event deals with the closing.
    if (got < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
    // Read once for the whole batch, so each byte in it is judged at the speed set now.
    const unsigned speed = Line.LineSpeed();
    for (ssize_t i = 0; i < got; ++i) TakeByte(bytes[i], speed);
    return true;
  }

  void TakeByte(char byte, unsigned speed) {
    const double now = NowMs();
    char details[64];
    std::snprintf(details, sizeof details, "%02X\t%u", static_cast<unsigned char>(byte), speed);
    Note("byte", details);
    // A byte that comes too soon is only reported; it still counts towards a command. A gap of
    // exactly 100 ms is also too short.
    if (LastByteAt && now - *LastByteAt <= kMinimumCommandGapMs) {
      char gap[96];
      std::snprintf(gap, sizeof gap, "%.1f", now - *LastByteAt);
      Note("too-fast", gap);
      Warn("command byte " + Printable(std::string(1, byte)) + " came only " + gap +
           " ms after the previous one (more than 100 ms expected)");
    }
    LastByteAt = now;
    Received.push_back(byte);
    MatchCommand(speed);
  }

  // Compares the end of what was received, so a command is found even behind stray bytes, which
  // are reported first. Afterwards Received is empty or holds the beginning of a command.
  void MatchCommand(unsigned speed) {
    for (const StageInfo& stage : Stages()) {
      const std::string command = stage.Command;
      if (Received.size() >= command.size() &&
          Received.compare(Received.size() - command.size(), command.size(), command) == 0) {
        const std::string stray = Received.substr(0, Received.size() - command.size());
        if (!stray.empty()) ReportUnknown(stray);
        Received.clear();
        Answer(stage, speed);
        return;
      }
    }
    // Drop leading bytes that can no longer begin a command.
    while (!Received.empty() && !BeginsACommand(Received)) {
      // The whole string is known not to fit, so at least one byte goes. If only the last of three
      // bytes can begin a command, keep reaches 2 and two bytes are reported together.
      std::size_t keep = 1;
      while (keep < Received.size() && !BeginsACommand(Received.substr(keep))) ++keep;
      ReportUnknown(Received.substr(0, keep));
      Received.erase(0, keep);
    }
  }

  static bool BeginsACommand(const std::string& bytes) {
    for (const StageInfo& stage : Stages()) {
      if (std::string(stage.Command).compare(0, bytes.size(), bytes) == 0) return true;
    }
    return false;
  }

  void ReportUnknown(const std::string& bytes) {
    Note("unknown", Printable(bytes));
    Warn("unknown command bytes \"" + Printable(bytes) + "\"");
  }

  void Answer(const StageInfo& stage, unsigned speed) {
    Note("command", Printable(stage.Command) + "\t" + std::to_string(speed));
    if (!Settings.Quiet) {
      Warn("command \"" + Printable(stage.Command) + "\" (" + stage.Name + ") at " +
           std::to_string(speed) + " baud");
    }
    const Scenario& scenario = Settings.Behaviour;
    // A wrong speed gets silence rather than garbled bytes; the log still shows the command and
    // its speed.
    if (!scenario.Answers() || speed != scenario.AnswerBaud()) {
      Note("silent", std::to_string(speed));
      return;
    }
    std::string reply = scenario.ReplyTo(stage.Id);
    const std::size_t hangUpAt = scenario.HangUpAt(stage.Id);
    if (hangUpAt != std::string::npos) {
      reply.resize(hangUpAt);
      HangUpWhenSent = true;
    }
    const unsigned pace = Settings.Fast ? 0 : speed;
    const std::size_t pauseAt = scenario.PauseAt(stage.Id);
    if (pauseAt != std::string::npos) {
      Output.Queue(reply.substr(0, pauseAt), pace);
      // The delay is kept even with Fast, where a pace of 0 makes all the bytes of each part due
      // at once.
      Output.Queue(reply.substr(pauseAt), pace, kPauseInReplyMs);
    } else {
      Output.Queue(reply, pace);
    }
    ReplySpeed = speed;
    if (scenario.RepeatsForever(stage.Id)) {
      Streaming = true;
      NextStreamLine = NowMs() + kEndlessLineEveryMs;
    }
    if (stage.Id == Stage::DataRam) ServeCompleteWhenSent = true;
  }

  void QueueStreamLine() {
    char line[64];
    std::snprintf(line, sizeof line, "STREAMING %06lu\r\n", ++StreamLines);
    Output.Queue(line, Settings.Fast ? 0 : ReplySpeed);
    // Counted from the planned time, not from now: a line planned for 5000 ms and queued at 5040
    // is followed by one at 6000, so delays do not add up.
    NextStreamLine += kEndlessLineEveryMs;
  }

  // False when the simulator should end.
  bool SendDue() {
    if (Output.Empty()) return true;
    // A failed write does not end the simulator; the bytes stay queued until the closing is
    // noticed and clears them.
    if (Output.WriteDue(Line.Master()) < 0) return true;
    if (!Output.Empty()) return true;
    // When the reply's last byte went out: the far side's measure of how long the program
    // waits for silence.
    Note("sent", "");
    if (HangUpWhenSent) {
      // Let what was sent arrive before the line goes, as it would on a cable: a hung-up
      // pseudo-terminal drops whatever its reader has not taken yet.
      if (!Settings.HangUpAtOnce) usleep(kSettleBeforeHangUpMs * 1000);
      Note("hang-up", "");
      Warn("hanging up");
      Line.HangUp();
      return false;
    }
    if (ServeCompleteWhenSent) {
      ServeCompleteWhenSent = false;
      Served = true;
      ServedAt = NowMs();
      Note("served", "");
    }
    return true;
  }

  // The program closed the port. True when the simulator is done.
  bool ClientClosed() {
    // Called again on each turn while the port stays closed, so ClientGone limits the log to one
    // entry per closing.
    if (!ClientGone) Note("closed", "");
    ClientGone = true;
    Output.Clear();
    Received.clear();
    Streaming = false;
    // The next program's first byte must not be measured against the last byte of this one.
    LastByteAt.reset();
    if (Served && Settings.Once) return true;
    // The master reports the hang-up until someone opens the slave again.
    usleep(kIdlePollMs * 1000);
    pollfd watch{Line.Master(), POLLIN, 0};
    if (poll(&watch, 1, 0) >= 0 && (watch.revents & POLLHUP) == 0) ClientGone = false;
    return false;
  }

  PseudoTerminal& Line;
  // A reference, as is Line: both must outlive the simulator. Loggers running in several threads
  // share one Options, which is only read here.
  const Options& Settings;
  std::FILE* Log;
  double Start;
  std::string Received;
  std::optional<double> LastByteAt;
  PacedOutput Output;
  unsigned ReplySpeed = 9600;
  bool HangUpWhenSent = false;
  bool ServeCompleteWhenSent = false;
  bool Served = false;
  double ServedAt = 0;
  bool Streaming = false;
  double NextStreamLine = 0;
  unsigned long StreamLines = 0;
  bool ClientGone = false;
};

}  // namespace

int RunSimulator(PseudoTerminal& line, const Options& options, std::FILE* log) {
  Simulator simulator(line, options, log);
  return simulator.Run();
}

}  // namespace loggersim

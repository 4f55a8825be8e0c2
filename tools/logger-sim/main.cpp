// logger-sim: a data logger on a pseudo-terminal, for trying Quorvane without hardware and for
// the end-to-end tests.
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/posix/comm_names.h"
#include "tools/logger-sim/logger_content.h"
#include "tools/logger-sim/pty_line.h"
#include "tools/logger-sim/scenarios.h"

namespace {

using namespace loggersim;

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

constexpr double kMinimumCommandGapMs = 100.0;
constexpr double kEndlessLineEveryMs = 1000.0;
constexpr int kIdlePollMs = 50;
constexpr int kSettleBeforeHangUpMs = 300;
constexpr double kOnceGraceMs = 15000.0;

struct Options {
  bool Once = false;
  std::optional<int> Com;
  std::string WinePrefix;
  Scenario Behaviour;
  bool Fast = false;
  std::string LogPath;
  bool Quiet = false;
};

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

class Simulator {
 public:
  Simulator(PseudoTerminal& line, const Options& options, std::FILE* log)
      : Line(line), Settings(options), Log(log), Start(NowMs()) {}

  int Run() {
    while (stopRequested == 0) {
      pollfd watch{Line.Master(), POLLIN, 0};
      if (!Output.Empty() && Output.MsUntilDue() == 0) watch.events |= POLLOUT;
      const int ready = poll(&watch, 1, NextTimeout());
      if (ready < 0 && errno != EINTR) return Fail("poll", errno);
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
    if (due >= 0) timeout = std::min(timeout, due);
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
    if (got < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
    const unsigned speed = Line.LineSpeed();
    for (ssize_t i = 0; i < got; ++i) TakeByte(bytes[i], speed);
    return true;
  }

  void TakeByte(char byte, unsigned speed) {
    const double now = NowMs();
    char details[64];
    std::snprintf(details, sizeof details, "%02X\t%u", static_cast<unsigned char>(byte), speed);
    Note("byte", details);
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
    Output.Queue(reply, Settings.Fast ? 0 : speed);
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
    NextStreamLine += kEndlessLineEveryMs;
  }

  // False when the simulator should end.
  bool SendDue() {
    if (Output.Empty()) return true;
    if (Output.WriteDue(Line.Master()) < 0) return true;
    if (!Output.Empty()) return true;
    if (HangUpWhenSent) {
      // Let what was sent arrive before the line goes, as it would on a cable: a hung-up
      // pseudo-terminal drops whatever its reader has not taken yet.
      usleep(kSettleBeforeHangUpMs * 1000);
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
    if (!ClientGone) Note("closed", "");
    ClientGone = true;
    Output.Clear();
    Received.clear();
    Streaming = false;
    LastByteAt.reset();
    if (Served && Settings.Once) return true;
    // The master reports the hang-up until someone opens the slave again.
    usleep(kIdlePollMs * 1000);
    pollfd watch{Line.Master(), POLLIN, 0};
    if (poll(&watch, 1, 0) >= 0 && (watch.revents & POLLHUP) == 0) ClientGone = false;
    return false;
  }

  PseudoTerminal& Line;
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

void PrintHelp() {
  std::printf(
      "Usage: logger-sim [OPTION]...\n"
      "A simulated data logger on a pseudo-terminal. Prints the slave device as the first line\n"
      "of its output; open that device (or the COM number given with --com) with Quorvane.\n"
      "\n"
      "  --once               end after one complete capture has been served\n"
      "  --com N              link the device into the ports folder as com<N> (%s)\n"
      "  --wine-prefix DIR    also link it as DIR/dosdevices/com<N> (needs --com)\n"
      "  --scenario NAME      how the logger behaves (see below; default normal)\n"
      "  --stage STAGE        the stage a scenario acts on: 1-7 or a name below (default 1)\n"
      "  --chars N            for cut-short: characters left in the reply (default 99)\n"
      "  --wire-rate          send at the real byte rate of the line speed (default)\n"
      "  --fast               send as fast as the pseudo-terminal takes it\n"
      "  --log FILE           write every byte received, with its time, to FILE\n"
      "  --quiet              report only problems on stderr\n"
      "  -h, --help           show this help\n"
      "\nScenarios:\n",
      PortsFolder().c_str());
  for (const ScenarioInfo& info : Scenarios()) std::printf("  %-12s %s\n", info.Name, info.Help);
  std::printf("\nStages:\n");
  for (std::size_t i = 0; i < kStageCount; ++i) {
    std::printf("  %zu %-12s \"%s\"\n", i + 1, Stages()[i].Name,
                Printable(Stages()[i].Command).c_str());
  }
  std::printf(
      "\nThe logger answers at 9600 baud (19200 with only-19200), reports command bytes that\n"
      "come 100 ms or less after the previous one, unknown commands, and the line speed of\n"
      "each command on stderr. Links are removed when it ends (also on SIGINT and SIGTERM).\n");
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "logger-sim: %s\nTry 'logger-sim --help'.\n", message.c_str());
  return 2;
}

std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  enum { kOnce = 1000, kCom, kWine, kScenario, kStage, kChars, kWire, kFast, kLog, kQuiet };
  const option longOptions[] = {{"once", no_argument, nullptr, kOnce},
                                {"com", required_argument, nullptr, kCom},
                                {"wine-prefix", required_argument, nullptr, kWine},
                                {"scenario", required_argument, nullptr, kScenario},
                                {"stage", required_argument, nullptr, kStage},
                                {"chars", required_argument, nullptr, kChars},
                                {"wire-rate", no_argument, nullptr, kWire},
                                {"fast", no_argument, nullptr, kFast},
                                {"log", required_argument, nullptr, kLog},
                                {"quiet", no_argument, nullptr, kQuiet},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (;;) {
    const int choice = getopt_long(argc, argv, "h", longOptions, nullptr);
    if (choice == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    switch (choice) {
      case kOnce:
        options.Once = true;
        break;
      case kCom: {
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || number < 0 || number > 255) {
          return UsageError("invalid COM number '" + value + "'");
        }
        options.Com = static_cast<int>(number);
        break;
      }
      case kWine:
        options.WinePrefix = value;
        break;
      case kScenario:
        if (!FindScenario(value, options.Behaviour.Kind)) {
          return UsageError("unknown scenario '" + value + "'");
        }
        break;
      case kStage:
        if (!FindStage(value, options.Behaviour.Target)) {
          return UsageError("unknown stage '" + value + "'");
        }
        break;
      case kChars: {
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || number < 0) {
          return UsageError("invalid character count '" + value + "'");
        }
        options.Behaviour.Characters = static_cast<std::size_t>(number);
        break;
      }
      case kWire:
        options.Fast = false;
        break;
      case kFast:
        options.Fast = true;
        break;
      case kLog:
        options.LogPath = value;
        break;
      case kQuiet:
        options.Quiet = true;
        break;
      case 'h':
        PrintHelp();
        return 0;
      default:
        return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (!options.WinePrefix.empty() && !options.Com) return UsageError("--wine-prefix needs --com");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = ParseOptions(argc, argv, options)) return *status;

  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  PseudoTerminal line;
  std::string error;
  if (!line.Open(error)) {
    std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
    return 1;
  }
  LinkSet links;
  if (options.Com) {
    const std::string com = "com" + std::to_string(*options.Com);
    if (!links.Add(PortsFolder() + "/" + com, line.SlavePath(), error) ||
        (!options.WinePrefix.empty() &&
         !links.Add(options.WinePrefix + "/dosdevices/" + com, line.SlavePath(), error))) {
      std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
      return 1;
    }
  }
  std::FILE* log = nullptr;
  if (!options.LogPath.empty()) {
    log = std::fopen(options.LogPath.c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "logger-sim: cannot write %s: %s\n", options.LogPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
    std::fprintf(log, "# time_ms\tevent\tdetails\n");
  }
  std::printf("%s\n", line.SlavePath().c_str());
  std::fflush(stdout);

  Simulator simulator(line, options, log);
  const int status = simulator.Run();
  links.RemoveAll();
  if (log != nullptr) std::fclose(log);
  return status;
}

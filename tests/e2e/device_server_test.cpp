// quorvane-cli through a real device server: ser2net on loopback, serving logger-sim's
// pseudo-terminal in RFC 2217 mode and as a raw TCP server. The reports must be the bytes a
// capture on the pseudo-terminal gives; the faults of the network end with clear words and
// nothing received lost.
#include "tests/support/device_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/program_test.h"
#include "tests/support/sim_log.h"

namespace {

using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;
using loggersim::Scenario;
using loggersim::ScenarioKind;
using loggersim::Stage;

constexpr std::size_t kAllStages = loggersim::kStageCount - 1;

struct Capture {
  Finished Cli;
  std::string Report;
  std::time_t Before = 0;
  std::time_t After = 0;
};

class DeviceServerCapture : public e2e::ProgramTest {
 protected:
  // logger-sim and ser2net before it, both ended when the test ends.
  void StartServer(const std::vector<std::string>& simExtra = {}, const std::string& banner = {}) {
    Sim.emplace(SimArgs(simExtra), Scratch / "sim", Environment());
    Server.emplace(Scratch.Folder().string(), Sim->FirstLine(), banner);
  }

  Capture RunCli(const std::string& address, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {QUORVANE_CLI_PATH, "-d", address, "-o", ReportPath};
    args.insert(args.end(), extra.begin(), extra.end());
    Capture capture;
    capture.Before = std::time(nullptr);
    Child cli(args, Scratch / "cli", Environment());
    capture.Cli = cli.Wait();
    capture.After = std::time(nullptr);
    capture.Report = ReadWholeFile(ReportPath);
    return capture;
  }

  std::string AfterHeader(const Capture& capture) {
    return ProgramTest::AfterHeader(capture.Report, capture.Before, capture.After);
  }

  static std::string Expected(const Scenario& scenario = {}) {
    return e2e::ExpectedReplyLines(scenario, kAllStages) + e2e::ExpectedAuditSection();
  }

  std::optional<Child> Sim;
  std::optional<e2e::DeviceServer> Server;
};

using e2e::Contains;

// The whole capture, through both modes and both address families: the same report bytes as
// on the pseudo-terminal, the wire's pauses kept at the far side, the address in the record.
TEST_F(DeviceServerCapture, EveryModeGivesTheReportOfTheLineItself) {
  struct Mode {
    const char* Name;
    std::string (e2e::DeviceServer::*Address)() const;
    bool Raw;
  };
  for (const Mode& mode : {Mode{"RFC 2217", &e2e::DeviceServer::Rfc2217, false},
                           Mode{"raw TCP", &e2e::DeviceServer::Raw, true},
                           Mode{"RFC 2217 over IPv6", &e2e::DeviceServer::Ipv6, false}}) {
    SCOPED_TRACE(mode.Name);
    StartServer();
    const std::string address = ((*Server).*mode.Address)();
    const Capture capture = RunCli(address, {"--json", Scratch / "record.json"});
    ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
    EXPECT_EQ(AfterHeader(capture), Expected());
    EXPECT_EQ(capture.Cli.Out, "Done.\n");
    EXPECT_TRUE(Contains(capture.Cli.Err, "Connected to " + address + ".")) << capture.Cli.Err;
    EXPECT_EQ(Contains(capture.Cli.Err, "Note: " + address + ": a raw TCP link sets no line speed"),
              mode.Raw)
        << capture.Cli.Err;
    const std::string log = SimLog();
    EXPECT_GT(e2e::ShortestCommandGapMs(log), kFarSideGapFloorMs);
    EXPECT_GT(e2e::ShortestSilenceBeforeCommandMs(log), 2000.0);
    const auto record = nlohmann::json::parse(ReadWholeFile(Scratch / "record.json"));
    EXPECT_EQ(record.value("device", ""), address);
    // A raw link sets no speed; ser2net answers TIMING-MARK, which paces an RFC 2217 link.
    ASSERT_EQ(record["notes"].size(), 1u) << record.dump();
    EXPECT_TRUE(Contains(record["notes"][0].get<std::string>(),
                         mode.Raw ? "a raw TCP link sets no line speed" : "a Telnet TIMING-MARK"))
        << record.dump();
    Server.reset();
    Sim.reset();
    std::remove(ReportPath.c_str());
    std::remove((Scratch / "sim.log").c_str());
  }
}

// The fallback: at 9600 the logger stays silent, SET-BAUDRATE takes the line to 19200.
TEST_F(DeviceServerCapture, TheFallbackReachesTheLoggerAt19200) {
  StartServer({"--scenario", "only-19200"});
  const Capture capture = RunCli(Server->Rfc2217());
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  Scenario scenario;
  scenario.Kind = ScenarioKind::Only19200;
  EXPECT_EQ(AfterHeader(capture), Expected(scenario));
  EXPECT_TRUE(Contains(capture.Cli.Err, "Reading PDAC (19200)."));
  const std::string log = SimLog();
  EXPECT_TRUE(Contains(log, "command\t...PDAC\t9600"));
  EXPECT_TRUE(Contains(log, "command\t..0071PDAD4\t19200"));
}

// A raw link cannot change the speed: the fallback is said to be impossible, and the logger
// that answers only at 19200 gets the server's 9600.
TEST_F(DeviceServerCapture, ARawLinkSaysTheFallbackIsNotPossible) {
  StartServer({"--scenario", "only-19200"});
  const Capture capture = RunCli(Server->Raw());
  EXPECT_EQ(capture.Cli.ExitStatus, 4);
  EXPECT_TRUE(Contains(capture.Cli.Err,
                       "the speed cannot be changed to 19200 baud over a raw "
                       "TCP link"))
      << capture.Cli.Err;
  EXPECT_FALSE(Contains(SimLog(), "\t19200"));
}

// Bytes 0x80 to 0xFF in a reply (0xFF travels doubled in RFC 2217) arrive as they were sent.
TEST_F(DeviceServerCapture, HighBytesAndIacArriveByteExact) {
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "RFC 2217");
    StartServer({"--scenario", "noise", "--stage", "registers"});
    const Capture capture = RunCli(raw ? Server->Raw() : Server->Rfc2217());
    ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
    EXPECT_EQ(AfterHeader(capture), Expected({ScenarioKind::Noise, Stage::Registers, 0}));
    Server.reset();
    Sim.reset();
    std::remove(ReportPath.c_str());
  }
}

// Another user holds the port: ser2net says so and closes; its words are quoted, the report
// gets nothing, and the holder's connection is untouched.
TEST_F(DeviceServerCapture, ABusyPortIsRefusedWithTheServersWords) {
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "RFC 2217");
    // A server of its own each time: one that is still closing the port for the last client
    // would turn the holder away.
    StartServer();
    const e2e::HeldConnection holder(raw ? Server->RawPort : Server->Rfc2217Port);
    // ser2net opens the port for the holder.
    usleep(300'000);
    const Capture capture = RunCli(raw ? Server->Raw() : Server->Rfc2217());
    EXPECT_EQ(capture.Cli.ExitStatus, 3) << capture.Cli.Err;
    // What happened comes first, not the window's guess.
    const std::string first = capture.Cli.Err.substr(0, capture.Cli.Err.find('\n'));
    EXPECT_TRUE(
        Contains(first, "the device server said 'Port already in use' and closed the connection"))
        << capture.Cli.Err;
    EXPECT_FALSE(Contains(capture.Cli.Err, "Could not open com port.")) << capture.Cli.Err;
    EXPECT_FALSE(Contains(capture.Report, "in use"));
    Server.reset();
    Sim.reset();
  }
}

// The faults before a connection: each ends with exit 3 and its reason, in bounded time.
TEST_F(DeviceServerCapture, AddressesThatLeadNowhereFailWithTheirReason) {
  const e2e::NeverAnswering silent;
  struct Case {
    std::string Address;
    std::vector<std::string> Reasons;  // one of them
    double LongestSeconds;
  };
  const std::vector<Case> cases = {
      {"rfc2217://127.0.0.1:" + std::to_string(e2e::FreeTcpPort()), {"connection refused"}, 3},
      {"tcp://[::1]:" + std::to_string(e2e::FreeTcpPort(true)), {"connection refused"}, 3},
      {"rfc2217://no-such-logger.invalid:7001",
       {"the host no-such-logger.invalid is not known", "could not be looked up",
        "was not looked up"},
       12},
      {silent.Address(), {"no answer within 10 s"}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Address);
    const auto start = std::chrono::steady_clock::now();
    const Capture capture = RunCli(c.Address);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(capture.Cli.ExitStatus, 3) << capture.Cli.Err;
    // The first line says what happened, with the address.
    const std::string first = capture.Cli.Err.substr(0, capture.Cli.Err.find('\n'));
    EXPECT_TRUE(Contains(first, c.Address)) << capture.Cli.Err;
    bool said = false;
    for (const std::string& reason : c.Reasons) said = said || Contains(first, reason);
    EXPECT_TRUE(said) << capture.Cli.Err;
    EXPECT_FALSE(Contains(capture.Cli.Err, "Could not open com port.")) << capture.Cli.Err;
    EXPECT_LT(seconds, c.LongestSeconds);
  }
}

// An address that cannot be one is a command-line error: exit 1 at once, nothing made, and
// what was meant said where it is clear.
TEST_F(DeviceServerCapture, AnAddressThatCannotBeOneIsACommandLineError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rfc2217://127.0.0.1", "the address has no :PORT (rfc2217://HOST:PORT)"},
      {"telnet://127.0.0.1:1", "'telnet' is no scheme of a device server's address"},
      {"rfc2217:/127.0.0.1:1", "one slash after 'rfc2217:': did you mean rfc2217://127.0.0.1:1?"},
      {"tcp://127.0.0.1:1?timeout=3",
       "the address takes no options ('?timeout=3'): it is tcp://HOST:PORT alone; did you mean "
       "tcp://127.0.0.1:1?"},
  };
  for (const auto& [address, words] : cases) {
    SCOPED_TRACE(address);
    const auto start = std::chrono::steady_clock::now();
    const Capture capture = RunCli(address, {"--json", Scratch / "record.json"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(capture.Cli.ExitStatus, 1) << capture.Cli.Err;
    EXPECT_EQ(capture.Cli.Err.rfind("quorvane-cli: the device ", 0), 0u) << capture.Cli.Err;
    EXPECT_TRUE(Contains(capture.Cli.Err, words)) << capture.Cli.Err;
    EXPECT_FALSE(std::filesystem::exists(ReportPath)) << "no report made";
    EXPECT_FALSE(std::filesystem::exists(Scratch / "record.json")) << "no record made";
    EXPECT_LT(seconds, 2);
  }
}

// The server goes mid-stage: "lost", exit 4, within 3 s of the close, every line received
// before it kept.
TEST_F(DeviceServerCapture, AServerThatGoesMidStageLosesTheConnectionKeepingTheLines) {
  StartServer({"--scenario", "pause", "--stage", "memory-0310"});
  std::vector<std::string> args = {QUORVANE_CLI_PATH, "-d", Server->Rfc2217(), "-o", ReportPath};
  const std::time_t start = std::time(nullptr);
  Child cli(args, Scratch / "cli", Environment());
  // In the middle of the reply to the fourth command: its logger pauses there.
  ASSERT_TRUE(WaitForCommands(4));
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::Occurrences(SimLog(), "\tsent\t") >= 3; }));
  usleep(800'000);
  const std::string before = ReadWholeFile(ReportPath);
  Server->Process().Signal(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  const Finished done = cli.Wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_EQ(done.ExitStatus, 4) << done.Err;
  EXPECT_LT(seconds, 3.0);
  EXPECT_TRUE(
      Contains(done.Err, "The connection to the device server " + Server->Rfc2217() + " was lost"))
      << done.Err;
  const std::string report = ReadWholeFile(ReportPath);
  EXPECT_EQ(report.substr(0, before.size()), before);
  const std::string lines = ProgramTest::AfterHeader(report, start, std::time(nullptr));
  EXPECT_GT(lines.size(), e2e::ExpectedReplyLines({}, 2).size())
      << "the lines of the stage cut off are kept";
  const std::string expected = Expected({ScenarioKind::Pause, Stage::MemoryHigh, 0});
  EXPECT_EQ(expected.substr(0, lines.size()), lines);
}

// Ctrl+C while the connection is being made, SIGTERM during a capture: the run ends as it does
// on a serial port.
TEST_F(DeviceServerCapture, SignalsEndAConnectAndACapture) {
  const e2e::NeverAnswering silent;
  {
    Child cli({QUORVANE_CLI_PATH, "-d", silent.Address(), "-o", ReportPath}, Scratch / "cli",
              Environment());
    usleep(1'000'000);
    cli.Signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    const Finished done = cli.Wait();
    EXPECT_EQ(done.ExitStatus, 130) << done.Err;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
  }
  StartServer();
  Child cli({QUORVANE_CLI_PATH, "-d", Server->Rfc2217(), "-o", ReportPath}, Scratch / "cli",
            Environment());
  ASSERT_TRUE(WaitForCommands(2));
  cli.Signal(SIGTERM);
  const Finished done = cli.Wait(std::chrono::seconds(10));
  EXPECT_EQ(done.ExitStatus, 143) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "Cancelled.")) << done.Err;
  EXPECT_TRUE(Contains(ReadWholeFile(ReportPath), e2e::ExpectedReplyLines({}, 0)));
}

// ser2net greets each client with its banner before any byte of the logger's: the greeting is
// the server's, in the notes and not in the report; a logger at 19200 is reached by the
// fallback as through a server without one, and a raw link gives the report it gives without.
TEST_F(DeviceServerCapture, AServersBannerIsANoteAndNoReply) {
  const std::string banner = "Welcome to site 4 (ser2net)";
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "RFC 2217");
    StartServer(
        raw ? std::vector<std::string>{} : std::vector<std::string>{"--scenario", "only-19200"},
        "\\r\\n" + banner + "\\r\\n");
    const std::string address = raw ? Server->Raw() : Server->Rfc2217();
    const Capture capture = RunCli(address, {"--json", Scratch / "record.json"});
    ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
    Scenario scenario;
    if (!raw) scenario.Kind = ScenarioKind::Only19200;
    EXPECT_EQ(AfterHeader(capture), Expected(scenario));
    const std::string note = address + ": the device server said '" + banner +
                             "' before the first command; kept out of the report";
    EXPECT_TRUE(Contains(capture.Cli.Err, "Note: " + note + ".")) << capture.Cli.Err;
    EXPECT_FALSE(Contains(capture.Report, "Welcome"));
    const auto record = nlohmann::json::parse(ReadWholeFile(Scratch / "record.json"));
    bool noted = false;
    for (const auto& entry : record["notes"]) noted = noted || entry.get<std::string>() == note;
    EXPECT_TRUE(noted) << record["notes"].dump();
    EXPECT_EQ(Contains(SimLog(), "command\t..0071PDAD4\t19200"), !raw);
    Server.reset();
    Sim.reset();
    std::remove(ReportPath.c_str());
    std::remove((Scratch / "sim.log").c_str());
  }
}

// A socket listening on a free port of loopback, its number in `port`.
int ListenOnLoopback(unsigned& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    if (listener >= 0) close(listener);
    throw std::runtime_error("no listener");
  }
  port = ntohs(at.sin_port);
  return listener;
}

// A server of the test's own that sends as fast as loopback takes it, to each client that
// connects, until the client goes.
class FloodingServer {
 public:
  FloodingServer() : Listener(ListenOnLoopback(Port)) {
    Sender = std::thread([this] { Serve(); });
  }
  ~FloodingServer() {
    Ending = true;
    shutdown(Listener, SHUT_RDWR);
    Sender.join();
    close(Listener);
  }
  FloodingServer(const FloodingServer&) = delete;
  FloodingServer& operator=(const FloodingServer&) = delete;

  unsigned Port = 0;

 private:
  void Serve() {
    std::string lines;
    while (lines.size() < 64 * 1024) lines += "flood line of a hostile server 0123456789\r\n";
    while (!Ending) {
      const int client = accept(Listener, nullptr, nullptr);
      if (client < 0) return;
      while (!Ending && send(client, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
      }
      close(client);
    }
  }

  int Listener;
  std::atomic<bool> Ending{false};
  std::thread Sender;
};

// A server that floods is no logger: the capture ends as a lost connection (exit 4) with words
// that say why, soon, the report small and the program's memory within a few MB.
TEST_F(DeviceServerCapture, AFloodingServerEndsTheCaptureWithinBoundedMemory) {
  FloodingServer flood;
  for (const std::string scheme : {"tcp", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    const std::string address = scheme + "://127.0.0.1:" + std::to_string(flood.Port);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {QUORVANE_CLI_PATH, "-d", address, "-o", ReportPath};
    Child cli(args, Scratch / "cli", Environment());
    const Finished done = cli.Wait(std::chrono::seconds(30));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(done.ExitStatus, 4) << done.Err;
    EXPECT_TRUE(Contains(done.Err, "The connection to the device server " + address +
                                       " was lost: the device server sent more than a line at "
                                       "115200 baud"))
        << done.Err;
    EXPECT_LT(seconds, 10.0);
    EXPECT_LT(ReadWholeFile(ReportPath).size(), 512u * 1024);
    std::remove(ReportPath.c_str());
  }
  // The largest resident size of the children waited for: the two captures alone.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 24 * 1024) << "kB at the peak";
  std::printf("peak resident size of the captures: %ld kB\n", usage.ru_maxrss);
}

// Between the program and ser2net: a server whose option table treats TIMING-MARK as any other
// option, answering it once and never again. Everything else passes as it is.
class OneTimingMarkProxy {
 public:
  explicit OneTimingMarkProxy(unsigned serverPort)
      : ServerPort(serverPort), Listener(ListenOnLoopback(Port)) {
    Relay = std::thread([this] { Serve(); });
  }
  ~OneTimingMarkProxy() {
    Ending = true;
    shutdown(Listener, SHUT_RDWR);
    Relay.join();
    close(Listener);
  }
  OneTimingMarkProxy(const OneTimingMarkProxy&) = delete;
  OneTimingMarkProxy& operator=(const OneTimingMarkProxy&) = delete;

  unsigned Port = 0;
  std::atomic<int> MarksAnswered{0};
  std::atomic<int> MarksHeldBack{0};

 private:
  void Serve() {
    const int client = accept(Listener, nullptr, nullptr);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(ServerPort));
    if (connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) Pass(client, server);
    close(server);
    close(client);
  }

  void Pass(int client, int server) {
    std::string pending;
    char piece[4096];
    while (!Ending) {
      pollfd both[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(both, 2, 200) < 0) return;
      if (both[0].revents != 0) {
        const ssize_t got = recv(client, piece, sizeof piece, 0);
        if (got <= 0 || send(server, piece, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
          return;
        }
      }
      if (both[1].revents != 0) {
        const ssize_t got = recv(server, piece, sizeof piece, 0);
        if (got <= 0) return;
        pending.append(piece, static_cast<std::size_t>(got));
        const std::string out = Filtered(pending);
        if (send(client, out.data(), out.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(out.size())) {
          return;
        }
      }
    }
  }

  // The server's bytes without its IAC WONT TIMING-MARK answers after the first; what may be
  // the start of a command is kept in `pending` for the next piece.
  std::string Filtered(std::string& pending) {
    const char iac = '\xff', wont = '\xfc', mark = '\x06';
    std::string out;
    std::size_t i = 0;
    while (i < pending.size()) {
      if (pending[i] != iac) {
        out.push_back(pending[i++]);
        continue;
      }
      if (i + 1 >= pending.size()) break;
      if (pending[i + 1] == iac) {
        out.append(pending, i, 2);
        i += 2;
        continue;
      }
      if (pending[i + 1] == wont) {
        if (i + 2 >= pending.size()) break;
        if (pending[i + 2] == mark) {
          if (MarksAnswered == 0) {
            ++MarksAnswered;
            out.append(pending, i, 3);
          } else {
            ++MarksHeldBack;
          }
          i += 3;
          continue;
        }
      }
      out.push_back(pending[i++]);
    }
    pending.erase(0, i);
    return out;
  }

  unsigned ServerPort;
  int Listener;
  std::atomic<bool> Ending{false};
  std::thread Relay;
};

// A server that answers TIMING-MARK once, then never: the capture goes on paced by the speed
// query, complete and byte-exact, the change said once, the wire's pauses kept at the far side.
TEST_F(DeviceServerCapture, AServerThatAnswersOneTimingMarkIsCapturedWhole) {
  StartServer();
  const std::string direct = Server->Rfc2217();
  OneTimingMarkProxy proxy(static_cast<unsigned>(std::stoul(direct.substr(direct.rfind(':') + 1))));
  const std::string address = "rfc2217://127.0.0.1:" + std::to_string(proxy.Port);
  const Capture capture = RunCli(address);
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  EXPECT_EQ(AfterHeader(capture), Expected());
  EXPECT_EQ(proxy.MarksAnswered, 1);
  EXPECT_GT(proxy.MarksHeldBack, 0);
  EXPECT_EQ(e2e::Occurrences(capture.Cli.Err,
                             "Note: " + address +
                                 ": the device server stopped answering a Telnet TIMING-MARK after "
                                 "a command byte: the pause before the next counts from its answer "
                                 "to a SET-BAUDRATE query from now on"),
            1u)
      << capture.Cli.Err;
  const std::string log = SimLog();
  EXPECT_GT(e2e::ShortestCommandGapMs(log), kFarSideGapFloorMs);
  EXPECT_GT(e2e::ShortestSilenceBeforeCommandMs(log), 2000.0);
}

}  // namespace

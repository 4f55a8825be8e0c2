// quorvane-cli --collect with sites that call in: real callers (socat bridging a TCP client
// connection to a logger-sim's pseudo-terminal, its registration line written first) mixed with
// sites behind ser2net; callers late, twice, never, from a wrong address, with a wrong id, a
// byte a second, and a flood of connections that never speak. Each site ends as it would alone
// and nothing a caller says before it is identified reaches a report.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/device_server.h"
#include "tests/support/program_test.h"
#include "tests/support/sim_log.h"

namespace {

using e2e::Child;
using e2e::Contains;
using e2e::Finished;

constexpr std::size_t kAllStages = loggersim::kStageCount - 1;

// A FIFO the test holds open and never reads, its buffer full: a write to it waits for ever.
class UnreadFifo {
 public:
  explicit UnreadFifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    Reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Reader < 0) return;
    fcntl(Reader, F_SETPIPE_SZ, 4096);
    const int filler = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) return;
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    Full = errno == EAGAIN;
    close(filler);
  }
  ~UnreadFifo() { Go(); }
  UnreadFifo(const UnreadFifo&) = delete;
  UnreadFifo& operator=(const UnreadFifo&) = delete;
  bool Ready() const { return Reader >= 0 && Full; }
  // The reader goes: a write to the FIFO fails from now on.
  void Go() {
    if (Reader >= 0) close(Reader);
    Reader = -1;
  }

 private:
  int Reader = -1;
  bool Full = false;
};

// A connection to `port` from 127.0.0.`host`, reset at once (or -1 when none was made).
int ConnectFrom(unsigned port, unsigned host) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000000u | host);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Resident memory of process `pid` in kB (0 when unknown).
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

class CallIn : public e2e::ProgramTest {
 protected:
  void SetUp() override {
    e2e::ProgramTest::SetUp();
    // The caller's side: the registration line, then the logger's line as it is.
    WriteScript("call.sh",
                "#!/bin/sh\n"
                "printf '%s\\r\\n' \"$1\"\n"
                "exec socat STDIO \"$2\",raw,echo=0,b9600\n");
    WriteScript("slow.sh",
                "#!/bin/sh\n"
                "for c in $(printf '%s' \"$1\" | sed 's/./& /g'); do printf %s \"$c\"; sleep 1; "
                "done\n"
                "printf '\\r\\n'\n"
                "exec socat STDIO \"$2\",raw,echo=0,b9600\n");
    WriteScript("hang_up.sh",
                "#!/bin/sh\n"
                "printf '%s\\r\\n' \"$1\"\n"
                "sleep 1\n");
  }

  void WriteScript(const std::string& name, const std::string& text) {
    const std::string path = Scratch / name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0755);
  }

  std::string StartLogger(const std::string& name) {
    Loggers.push_back(
        std::make_unique<Child>(std::vector<std::string>{LOGGER_SIM_PATH, "--fast", "--quiet"},
                                Scratch / ("sim-" + name), Environment()));
    return Loggers.back()->FirstLine();
  }

  // A router that dials `port` from `from`, sends `id` by `script` and bridges `pty`.
  void Call(unsigned port, const std::string& script, const std::string& id, const std::string& pty,
            const std::string& from = "127.0.0.1") {
    const std::string to = "TCP:127.0.0.1:" + std::to_string(port) + ",bind=" + from;
    if (script.empty()) {
      Callers.push_back(std::make_unique<Child>(
          std::vector<std::string>{"/usr/bin/socat", to, pty + ",raw,echo=0,b9600"},
          Scratch / ("caller-" + std::to_string(Callers.size())), Environment()));
      return;
    }
    Callers.push_back(std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/socat", to,
                                 "EXEC:" + Scratch / script + " " + id + " " + pty},
        Scratch / ("caller-" + std::to_string(Callers.size())), Environment()));
  }

  std::string Report(const std::string& name) const {
    return e2e::ReadWholeFile(Scratch / ("reports/" + name + ".txt"));
  }

  std::vector<std::unique_ptr<Child>> Loggers;
  std::vector<std::unique_ptr<Child>> Callers;
};

// The table's row of `site`.
std::string RowOf(const std::string& table, const std::string& site) {
  const std::size_t at = table.find("\n" + site + " ");
  if (at == std::string::npos) return {};
  return table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

std::string Expected() {
  return e2e::ExpectedReplyLines({}, kAllStages) + e2e::ExpectedAuditSection();
}

TEST_F(CallIn, CallersMixedWithCalledOutSitesEachEndAsAlone) {
  std::vector<std::string> served;
  for (const char* name : {"o1", "o2", "o3", "o4"}) served.push_back(StartLogger(name));
  const e2e::FleetServer server(Scratch.Folder().string(), served);
  const unsigned alone = e2e::FreeTcpPort(), shared = e2e::FreeTcpPort(), late = e2e::FreeTcpPort(),
                 never = e2e::FreeTcpPort();
  const auto listen = [](unsigned port) { return "listen://:" + std::to_string(port); };
  std::ofstream(Scratch / "sites.csv", std::ios::binary)
      << "site,port,id,from\n"
      << "o1," << server.Rfc2217(0) << ",,\n"
      << "o2," << server.Raw(1) << ",,\n"
      << "o3," << server.Rfc2217(2) << ",,\n"
      << "o4," << server.Raw(3) << ",,\n"
      << "alone," << listen(alone) << ",,\n"
      << "east," << listen(shared) << ",rtu-east,127.0.0.1\n"
      << "west," << listen(shared) << ",rtu-west,\n"
      << "twice," << listen(shared) << ",rtu-twice,\n"
      << "slow," << listen(shared) << ",s7,\n"
      << "guarded," << listen(shared) << ",rtu-guarded,127.0.0.1/32\n"
      << "late,listen://127.0.0.1:" << late << ",,\n"
      << "never," << listen(never) << ",,\n";
  const std::string east = StartLogger("east"), west = StartLogger("west"),
                    twice = StartLogger("twice"), slow = StartLogger("slow"),
                    guarded = StartLogger("guarded"), lone = StartLogger("alone"),
                    lateSim = StartLogger("late");
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--call-window", "50s"},
            Scratch / "collect", Environment());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Hundreds of connections that never speak, held open the whole time.
  std::vector<std::unique_ptr<e2e::HeldConnection>> flood;
  for (int i = 0; i < 300; ++i) flood.push_back(std::make_unique<e2e::HeldConnection>(shared));
  Call(alone, "", "", lone);
  Call(shared, "call.sh", "rtu-east", east);
  Call(shared, "call.sh", "rtu-nobody", west);                   // no site's id
  Call(shared, "call.sh", "rtu-guarded", guarded, "127.0.0.2");  // not from its addresses
  Call(shared, "hang_up.sh", "rtu-twice", twice);  // ends before the capture is complete
  Call(shared, "slow.sh", "s7", slow);             // its id a byte a second
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Call(shared, "call.sh", "rtu-west", west);
  Call(shared, "call.sh", "rtu-twice", twice);
  Call(shared, "call.sh", "rtu-guarded", guarded);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  Call(late, "", "", lateSim);
  const Finished done = cli.Wait(std::chrono::seconds(120));
  flood.clear();
  EXPECT_EQ(done.ExitStatus, 4) << done.Err;
  for (const char* site :
       {"o1", "o2", "o3", "o4", "alone", "east", "west", "twice", "slow", "guarded", "late"}) {
    SCOPED_TRACE(site);
    const std::string report = Report(site);
    EXPECT_TRUE(Contains(report, Expected())) << done.Out;
    EXPECT_FALSE(Contains(report, "rtu-")) << "a caller's line is its router's";
  }
  EXPECT_TRUE(Contains(RowOf(done.Out, "never"), "did not call")) << done.Out;
  EXPECT_TRUE(Contains(done.Err, "its id rtu-nobody is no site's")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "it called as the site guarded from an address")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "callers from its address were waiting to say who they are"))
      << done.Err;
  EXPECT_TRUE(Contains(done.Err, "more calls refused in the last minute")) << done.Err;
  EXPECT_TRUE(Contains(RowOf(done.Out, "twice"), "complete")) << done.Out;
  // Its first call ended before the logger sent anything: no try.
  EXPECT_TRUE(Contains(RowOf(done.Out, "twice"), "  1  ")) << done.Out;
  // Said as a refusal is: in full while few were said, else counted (the flood came first).
  EXPECT_TRUE(Contains(done.Err, "the call of the site twice ended before the logger sent") ||
              Contains(done.Err, " as the call ended before the logger sent anything"))
      << done.Err;
}

// A flood from 200 addresses: connections held silent on a neighbouring port, and thousands
// reset at once on the site's own port, with standard error never read. The site is captured
// complete and the program's memory stays what it was.
TEST_F(CallIn, AFloodChangesNothingForTheSiteAndHoldsNoMemory) {
  const unsigned own = e2e::FreeTcpPort(), neighbour = e2e::FreeTcpPort();
  std::ofstream(Scratch / "sites.csv", std::ios::binary)
      << "site,port,id,from\n"
      << "east,listen://127.0.0.1:" << own << ",rtu-east,127.0.0.1\n"
      << "west,listen://127.0.0.1:" << own << ",rtu-west,\n"
      << "n1,listen://127.0.0.1:" << neighbour << ",x1,\n"
      << "n2,listen://127.0.0.1:" << neighbour << ",x2,\n";
  const std::string east = StartLogger("east");
  UnreadFifo errors(Scratch / "stderr.fifo");
  ASSERT_TRUE(errors.Ready()) << std::strerror(errno);
  Child cli({"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", Scratch / "stderr.fifo",
             QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--call-window", "12s"},
            Scratch / "collect", Environment());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = ResidentKb(cli.ProcessId());
  std::vector<int> held;
  for (unsigned i = 0; i < 300; ++i) {
    const int fd = ConnectFrom(neighbour, 2 + i % 200);
    if (fd >= 0) held.push_back(fd);
  }
  std::atomic<bool> flooding{true};
  std::size_t resets = 0;
  std::thread resetter([&] {
    const linger now{1, 0};
    for (unsigned i = 0; flooding; ++i) {
      const int fd = ConnectFrom(own, 2 + i % 200);
      if (fd < 0) continue;
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      close(fd);
      ++resets;
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Call(own, "call.sh", "rtu-east", east);
  long most = 0;
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    most = std::max(most, ResidentKb(cli.ProcessId()));
  }
  flooding = false;
  resetter.join();
  for (const int fd : held) close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(cli.Running()) << "the program waits for its standard error's reader";
  errors.Go();
  const Finished done = cli.Wait(std::chrono::seconds(60));
  EXPECT_GT(resets, 1'000u);
  EXPECT_TRUE(Contains(Report("east"), Expected())) << done.Out;
  EXPECT_TRUE(Contains(RowOf(done.Out, "east"), "complete")) << done.Out << resets << " resets";
  EXPECT_LT(most, before + 8 * 1024) << "kB resident before " << before << ", at most " << most;
}

// A listening port is no device: not for a COM number (--map), nor behind a site's COM number.
TEST_F(CallIn, AListeningPortIsNoDeviceOfACom) {
  Child map({QUORVANE_CLI_PATH, "--map", "5", "listen://:7100"}, Scratch / "map", Environment());
  const Finished mapped = map.Wait(std::chrono::seconds(20));
  EXPECT_NE(mapped.ExitStatus, 0);
  EXPECT_TRUE(
      Contains(mapped.Err, "a listening port is a site of a collection, not a port to open"))
      << mapped.Err;
  const std::string folder = Scratch / "config/quorvane/ports";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(symlink("listen://:7100", (folder + "/com5").c_str()), 0) << std::strerror(errno);
  std::ofstream(Scratch / "sites.csv", std::ios::binary) << "site,port\nNorth,COM5\n";
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports"},
            Scratch / "collect", Environment());
  const Finished done = cli.Wait(std::chrono::seconds(30));
  EXPECT_NE(done.ExitStatus, 0);
  EXPECT_TRUE(Contains(done.Err, "a listening port is a site of a collection, not a port to open"))
      << done.Err;
}

TEST_F(CallIn, APortThatIsTakenRefusesTheCollectionBeforeAnything) {
  const unsigned port = e2e::FreeTcpPort();
  Child holder({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr", "STDIO"},
               Scratch / "holder", Environment());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(Scratch / "sites.csv", std::ios::binary)
      << "site,port\nNorth,listen://127.0.0.1:" << port << "\n";
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports"},
            Scratch / "collect", Environment());
  const Finished done = cli.Wait(std::chrono::seconds(30));
  EXPECT_EQ(done.ExitStatus, 1);
  EXPECT_TRUE(Contains(done.Err, "the port is taken")) << done.Err;
  struct stat seen {};
  EXPECT_NE(stat((Scratch / "reports").c_str(), &seen), 0) << "nothing made, nothing captured";
}

// Routers in TCP-client mode (routers.py) behind one carrier address, always online: dialling
// before the collection listens, so that all of them come at once, each sending its id on
// connect, long before most sites wait. Every one is captured complete by its first call.
TEST_F(CallIn, AlwaysOnlineRoutersBehindOneAddressAreAllCapturedByTheirFirstCall) {
  constexpr std::size_t kRouters = 500;
  const unsigned port = e2e::FreeTcpPort();
  {
    std::ofstream sites(Scratch / "sites.csv", std::ios::binary);
    sites << "site,port,id,from\n";
    for (std::size_t i = 0; i < kRouters; ++i) {
      sites << "s" << i << ",listen://127.0.0.1:" << port << ",r" << i << ",127.0.0.5\n";
    }
  }
  Child loggers({LOGGER_SIM_PATH, "--fast", "--quiet", "--count", std::to_string(kRouters)},
                Scratch / "sim-fleet", Environment());
  Child routers({ROUTERS_PATH, "--to", "127.0.0.1:" + std::to_string(port), "--from", "127.0.0.5",
                 "--ptys", Scratch / "sim-fleet.out", "--count", std::to_string(kRouters), "--log",
                 Scratch / "routers.log"},
                Scratch / "routers", Environment());
  ASSERT_TRUE(e2e::WaitUntil([&] { return std::filesystem::exists(Scratch / "routers.log"); },
                             std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // dialling, refused: nothing listens
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--call-window", "200s", "--quiet"},
            Scratch / "collect", Environment());
  const Finished done = cli.Wait(std::chrono::seconds(260));
  EXPECT_EQ(done.ExitStatus, 0) << done.Err.substr(0, 4000);
  std::size_t complete = 0;
  for (std::size_t i = 0; i < kRouters; ++i) {
    complete += Contains(Report("s" + std::to_string(i)), Expected()) ? 1 : 0;
  }
  EXPECT_EQ(complete, kRouters);
  const std::string log = e2e::ReadWholeFile(Scratch / "routers.log");
  EXPECT_EQ(e2e::Occurrences(log, " connected\n"), kRouters) << "one call each";
  EXPECT_FALSE(Contains(done.Err, "refused")) << done.Err.substr(0, 4000);
  EXPECT_FALSE(Contains(done.Err, "closed")) << done.Err.substr(0, 4000);
}

// Anyone who knows an id (it is no secret) may call as the site and hang up, again and again;
// a port scanner does the same to a site without an id. No such call writes a byte of a report
// or a line each: the report of a site whose router never called is the one it had.
TEST_F(CallIn, CallsThatBringNothingLeaveTheReportsAsTheyWere) {
  const unsigned alone = e2e::FreeTcpPort(), shared = e2e::FreeTcpPort();
  std::ofstream(Scratch / "sites.csv", std::ios::binary)
      << "site,port,id,from\n"
      << "hill,listen://127.0.0.1:" << alone << ",,\n"
      << "east,listen://127.0.0.1:" << shared << ",rtu-east,\n"
      << "west,listen://127.0.0.1:" << shared << ",rtu-west,\n";
  const std::string earlier = "\r\nLogger Diagnostic Data 03\\01\\2027 02:00:05\r\n" + Expected();
  std::filesystem::create_directories(Scratch / "reports");
  for (const char* site : {"hill", "east", "west"}) {
    std::ofstream(Scratch / ("reports/" + std::string(site) + ".txt"), std::ios::binary) << earlier;
  }
  const std::string east = StartLogger("east");
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--call-window", "30s"},
            Scratch / "collect", Environment());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Calls as east and west that send the id and hang up, and connections to hill's port that
  // close at once, for 8 s.
  std::size_t calls = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < until) {
    for (const char* id : {"rtu-east\r\n", "rtu-west\r\n", ""}) {
      const int fd = ConnectFrom(*id != '\0' ? shared : alone, 9);
      if (fd < 0) continue;
      if (*id != '\0' && write(fd, id, std::strlen(id)) < 0) ADD_FAILURE() << std::strerror(errno);
      close(fd);
      ++calls;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Call(shared, "call.sh", "rtu-east", east);
  const Finished done = cli.Wait(std::chrono::seconds(90));
  EXPECT_GT(calls, 300u);
  EXPECT_EQ(Report("hill"), earlier) << "not a byte of a call that brought nothing";
  EXPECT_EQ(Report("west"), earlier);
  const std::string eastReport = Report("east");
  EXPECT_EQ(eastReport.substr(0, earlier.size()), earlier);
  EXPECT_EQ(e2e::Occurrences(eastReport, "Logger Diagnostic Data "), 2u) << "one block added";
  EXPECT_TRUE(Contains(eastReport.substr(earlier.size()), Expected()));
  EXPECT_TRUE(Contains(RowOf(done.Out, "east"), "complete")) << done.Out;
  EXPECT_TRUE(Contains(RowOf(done.Out, "hill"), "did not call")) << done.Out;
  // The first 20 said, the rest counted: a line a minute at most, and one at the end.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = done.Err.find('\n', at)) != std::string::npos; ++at) ++lines;
  EXPECT_LE(lines, 20u + 6u) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "more calls refused in the last minute")) << done.Err;
}

// Descriptors for every site: a soft limit of 128 is raised for 100 sites that call in beside
// --jobs 1; under a hard limit of 128 the collection says before it captures how many it needs,
// and the accepts that fail for want of one are counted, not said a line each.
TEST_F(CallIn, EverySiteThatCallsInHasItsDescriptors) {
  constexpr std::size_t kRouters = 100;
  struct Case {
    const char* What;
    std::string Limit;
    bool AllComplete;
  };
  for (const Case& c : {Case{"a soft limit of 128", "--nofile=128:4096", true},
                        Case{"a hard limit of 128", "--nofile=128:128", false}}) {
    SCOPED_TRACE(c.What);
    const unsigned port = e2e::FreeTcpPort();
    const std::string run = Scratch / (c.AllComplete ? "soft" : "hard");
    std::filesystem::create_directories(run);
    {
      std::ofstream sites(run + "/sites.csv", std::ios::binary);
      sites << "site,port,id,from\nout,"
            << "COM200"
            << ",,\n";
      for (std::size_t i = 0; i < kRouters; ++i) {
        sites << "s" << i << ",listen://127.0.0.1:" << port << ",r" << i << ",\n";
      }
    }
    Child loggers({LOGGER_SIM_PATH, "--fast", "--quiet", "--count", std::to_string(kRouters)},
                  run + "/sim", Environment());
    Child routers(
        {ROUTERS_PATH, "--to", "127.0.0.1:" + std::to_string(port), "--ptys", run + "/sim.out",
         "--count", std::to_string(kRouters), "--log", run + "/routers.log"},
        run + "/routers", Environment());
    Child cli({"/usr/bin/prlimit", c.Limit, QUORVANE_CLI_PATH, "--collect", run + "/sites.csv",
               "--into", run + "/reports", "--jobs", "1", "--call-window",
               c.AllComplete ? "120s" : "20s", "--quiet"},
              run + "/collect", Environment());
    const Finished done = cli.Wait(std::chrono::seconds(200));
    std::size_t complete = 0;
    for (std::size_t i = 0; i < kRouters; ++i) {
      complete +=
          Contains(e2e::ReadWholeFile(run + "/reports/s" + std::to_string(i) + ".txt"), Expected())
              ? 1
              : 0;
    }
    if (c.AllComplete) {
      EXPECT_EQ(complete, kRouters) << done.Err.substr(0, 4000);
      EXPECT_FALSE(Contains(done.Err, "Too many open files")) << done.Err.substr(0, 4000);
      EXPECT_FALSE(Contains(done.Err, "warning")) << done.Err.substr(0, 4000);
      continue;
    }
    EXPECT_EQ(done.Err.rfind("quorvane-cli: warning: 101 sites at once (100 of them calling in) "
                             "need ",
                             0),
              0u)
        << "said first: " << done.Err.substr(0, 4000);
    EXPECT_TRUE(Contains(done.Err, "raise the hard limit to ")) << done.Err.substr(0, 4000);
    EXPECT_LE(e2e::Occurrences(done.Err, "quorvane-cli: a call on "), 20u)
        << done.Err.substr(0, 4000);
  }
}

// A site that calls out to this machine's own name at a listening port of the collection: the
// collection would capture its own commands as a logger's reply lines.
TEST_F(CallIn, ACollectionThatWouldCallItselfIsRefusedWithItsSitesFile) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const unsigned port = e2e::FreeTcpPort();
  for (const std::string& out : {std::string("tcp://") + host + ":" + std::to_string(port),
                                 std::string("rfc2217://localhost:") + std::to_string(port)}) {
    SCOPED_TRACE(out);
    std::ofstream(Scratch / "sites.csv", std::ios::binary)
        << "site,port\nIn,listen://:" << port << "\nOut," << out << "\n";
    Child cli(
        {QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports"},
        Scratch / "collect", Environment());
    const Finished done = cli.Wait(std::chrono::seconds(30));
    EXPECT_EQ(done.ExitStatus, 1) << done.Err;
    EXPECT_TRUE(Contains(done.Err, "sites.csv line 3: Out,")) << done.Err;
    EXPECT_TRUE(Contains(done.Err, "is the listening port listen://:" + std::to_string(port)))
        << done.Err;
    struct stat seen {};
    EXPECT_NE(stat((Scratch / "reports").c_str(), &seen), 0) << "nothing made, nothing captured";
  }
}

}  // namespace

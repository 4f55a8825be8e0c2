// quorvane-cli --collect against a fleet of logger-sims: most behind ser2net on loopback, two on
// COM numbers of the ports folder, and the ones that go wrong (busy, silent, hung up in stage
// 3, never falling silent, a report that cannot be written). Each site must end as it would
// alone and touch no other; the table, the documents and the exit status say how each went.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/device_server.h"
#include "tests/support/metrics_tools.h"
#include "tests/support/other_user.h"
#include "tests/support/program_test.h"
#include "tests/support/sim_log.h"
#include "tests/support/task_limit.h"

namespace {

using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;
using loggersim::Scenario;

constexpr std::size_t kAllStages = loggersim::kStageCount - 1;

using e2e::Contains;
namespace fs = std::filesystem;

// The report's blocks: each block's lines after its header.
std::vector<std::string> BlocksOf(const std::string& report) {
  std::vector<std::string> blocks;
  const std::string marker = "\r\nLogger Diagnostic Data ";
  std::size_t at = report.find(marker);
  while (at != std::string::npos) {
    const std::size_t lines = report.find("\r\n", at + marker.size()) + 2;
    const std::size_t next = report.find(marker, lines);
    blocks.push_back(
        report.substr(lines, next == std::string::npos ? std::string::npos : next - lines));
    at = next;
  }
  return blocks;
}

std::string Expected(const Scenario& scenario = {}) {
  return e2e::ExpectedReplyLines(scenario, kAllStages) + e2e::ExpectedAuditSection();
}

class Collect : public e2e::ProgramTest {
 protected:
  // A logger-sim of the test's own, with a log named after the site.
  std::string StartLogger(const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {LOGGER_SIM_PATH, "--fast", "--quiet", "--log",
                                     Scratch / (name + ".log")};
    args.insert(args.end(), extra.begin(), extra.end());
    Loggers.push_back(std::make_unique<Child>(args, Scratch / ("sim-" + name), Environment()));
    return Loggers.back()->FirstLine();
  }

  void WriteSites(const std::string& text) {
    std::ofstream(Scratch / "sites.csv", std::ios::binary) << text;
  }

  Finished RunCollect(const std::vector<std::string>& extra, const std::string& name = "collect") {
    std::vector<std::string> args = {QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv",
                                     "--into", Scratch / "reports"};
    args.insert(args.end(), extra.begin(), extra.end());
    Child cli(args, Scratch / name, Environment());
    return cli.Wait(std::chrono::seconds(240));
  }

  std::string Report(const std::string& relative) const {
    return ReadWholeFile(Scratch / ("reports/" + relative));
  }

  std::vector<std::unique_ptr<Child>> Loggers;
};

// A dozen sites, five of which go wrong in five ways.
TEST_F(Collect, EachSiteEndsAsItWouldAloneAndTouchesNoOther) {
  std::vector<std::string> served;
  for (const char* name : {"s01", "s02", "s03", "s04", "s12"})
    served.push_back(StartLogger(name, {}));
  served.push_back(StartLogger("s05", {}));
  served.push_back(StartLogger("s06", {"--scenario", "silent"}));
  const e2e::FleetServer server(Scratch.Folder().string(), served);
  const std::string hangUp =
      StartLogger("s07", {"--scenario", "hang-up", "--stage", "memory-0300"});
  const std::string endless = StartLogger("s08", {"--scenario", "endless"});
  const std::string unwritable = StartLogger("s09", {});
  StartLogger("s10", {"--com", "4"});
  StartLogger("s11", {"--com", "5"});
  // Another program holds s05's port at the device server.
  const e2e::HeldConnection holder(server.Rfc2217Ports[5]);
  // s09's report is a folder: it cannot be written, whoever runs the test.
  ASSERT_EQ(mkdir((Scratch / "reports").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((Scratch / "reports/locked").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((Scratch / "reports/locked/s09.txt").c_str(), 0755), 0);
  WriteSites(
      "site,port,folder,notes\r\n"
      "s01," +
      server.Rfc2217(0) +
      ",,through RFC 2217\r\n"
      "s02," +
      server.Raw(1) +
      ",,raw\r\n"
      "s03," +
      server.Rfc2217(2) +
      ",north,\r\n"
      "s04," +
      server.Rfc2217(3) +
      ",north,\r\n"
      "s05," +
      server.Rfc2217(5) +
      ",,busy\r\n"
      "s06," +
      server.Rfc2217(6) +
      ",,silent\r\n"
      "s07," +
      hangUp +
      ",,hangs up in stage 3\r\n"
      "s08," +
      endless +
      ",,never falls silent\r\n"
      "s09," +
      unwritable +
      ",locked,\r\n"
      "s10,COM4,,\r\n"
      "s11,5,,\r\n"
      "s12," +
      server.Rfc2217(4) + ",,\r\n");
  const auto start = std::chrono::steady_clock::now();
  const Finished done =
      RunCollect({"--retries", "0", "--site-time-limit", "35s", "--json",
                  Scratch / "collection.json", "--jsonl", Scratch / "collection.jsonl"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(done.ExitStatus, 2) << "a report that could not be written\n" << done.Err;
  EXPECT_LT(seconds, 60.0) << "the sites ran at once";

  const std::map<std::string, std::string> outcomes = {
      {"s01", "complete"},        {"s02", "complete"},        {"s03", "complete"},
      {"s04", "complete"},        {"s05", "port not opened"}, {"s06", "logger not answering"},
      {"s07", "connection lost"}, {"s08", "time limit"},      {"s09", "report not written"},
      {"s10", "complete"},        {"s11", "complete"},        {"s12", "complete"}};
  const auto document = nlohmann::json::parse(ReadWholeFile(Scratch / "collection.json"));
  EXPECT_EQ(document["kind"], "quorvane-collection");
  EXPECT_EQ(document["summary"]["sites"], 12);
  EXPECT_EQ(document["summary"]["complete"], 7);
  ASSERT_EQ(document["sites"].size(), 12u);
  for (const auto& site : document["sites"]) {
    const std::string name = site["site"];
    SCOPED_TRACE(name);
    EXPECT_EQ(site["outcome"], outcomes.at(name));
    EXPECT_EQ(site["tries"], 1);
    // The table names the site's outcome on its line.
    bool inTable = false;
    std::istringstream table(done.Out);
    for (std::string line; std::getline(table, line);) {
      inTable = inTable || (line.rfind(name + " ", 0) == 0 && Contains(line, outcomes.at(name)));
    }
    EXPECT_TRUE(inTable) << done.Out;
    if (outcomes.at(name) == "complete") {
      EXPECT_EQ(site["stageReached"], 7);
      EXPECT_EQ(site["record"]["outcome"]["result"], "complete");
      const std::vector<std::string> blocks = BlocksOf(Report(site["report"]));
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_EQ(blocks[0], Expected()) << "the same lines as a single capture";
      EXPECT_GT(e2e::ShortestCommandGapMs(ReadWholeFile(Scratch / (name + ".log"))),
                kFarSideGapFloorMs);
    }
  }
  EXPECT_TRUE(Contains(Report("s05.txt").substr(0, 50), "Logger Diagnostic Data"));
  // The lines received before the hang-up and before the time limit are kept.
  const std::vector<std::string> cut = BlocksOf(Report("s07.txt"));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_GT(cut[0].size(), e2e::ExpectedReplyLines({}, 1).size());
  EXPECT_EQ(Expected().substr(0, cut[0].size()), cut[0]);
  EXPECT_TRUE(Contains(Report("s08.txt"), "STREAMING 0000"));
  // The JSON Lines: one line per site, the same objects.
  std::ifstream lines(Scratch / "collection.jsonl");
  std::set<std::string> named;
  for (std::string line; std::getline(lines, line);) {
    named.insert(nlohmann::json::parse(line)["site"].get<std::string>());
  }
  EXPECT_EQ(named.size(), 12u);
  EXPECT_TRUE(Contains(done.Out, "12 sites: 7 complete, 5 not."));
  // Both as the published schema says, the records as a single capture's are.
  Child check({"/usr/bin/python3", VALIDATOR_PATH, COLLECTION_SCHEMA_PATH,
               Scratch / "collection.json", Scratch / "collection.jsonl"},
              Scratch / "validate");
  const Finished checked = check.Wait(std::chrono::seconds(60));
  EXPECT_EQ(checked.ExitStatus, 0) << checked.Out << checked.Err;
}

// A site that failed is tried again after the pause, each try a block of its report.
TEST_F(Collect, ASiteThatFailedIsTriedAgainEachTryABlock) {
  const std::string device = StartLogger("s1", {});
  const e2e::FleetServer server(Scratch.Folder().string(), {device});
  auto holder = std::make_unique<e2e::HeldConnection>(server.Rfc2217Ports[0]);
  WriteSites("site,port\nbusy at first," + server.Rfc2217(0) + "\n");
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--retries", "2"},
            Scratch / "collect", Environment());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  holder.reset();
  const Finished done = cli.Wait(std::chrono::seconds(120));
  EXPECT_EQ(done.ExitStatus, 0) << done.Err;
  const std::vector<std::string> blocks = BlocksOf(Report("busy_at_first.txt"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "") << "the busy try added its header alone";
  EXPECT_EQ(blocks[1], Expected());
  EXPECT_TRUE(Contains(done.Out, "complete")) << done.Out;
  EXPECT_TRUE(Contains(done.Err, "port not opened")) << done.Err;
}

// The same collection twice: two blocks a report, and the overview compares them.
TEST_F(Collect, TheSameCollectionTwiceGrowsEachHistory) {
  std::string sites = "site,port\n";
  std::vector<std::string> devices;
  for (int i = 0; i < 3; ++i) devices.push_back(StartLogger("t" + std::to_string(i), {}));
  const e2e::FleetServer server(Scratch.Folder().string(), devices);
  for (int i = 0; i < 3; ++i) sites += "Site " + std::to_string(i) + "," + server.Rfc2217(i) + "\n";
  WriteSites(sites);
  for (int run = 0; run < 2; ++run) {
    const Finished done = RunCollect({"--html", Scratch / "overview"}, "run" + std::to_string(run));
    ASSERT_EQ(done.ExitStatus, 0) << done.Err;
  }
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string> blocks = BlocksOf(Report("Site_" + std::to_string(i) + ".txt"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], Expected());
    EXPECT_EQ(blocks[1], Expected());
  }
  const std::string index = ReadWholeFile(Scratch / "overview/index.html");
  EXPECT_TRUE(Contains(index, "report-Site_0.txt.html"));
  EXPECT_TRUE(Contains(index, "3 reports, 6 captures")) << "the overview of both collections";
}

// Four shards of one sites file, run at once: every site collected exactly once.
TEST_F(Collect, FourShardsCollectEverySiteExactlyOnce) {
  std::vector<std::string> devices;
  for (int i = 0; i < 8; ++i) devices.push_back(StartLogger("u" + std::to_string(i), {}));
  const e2e::FleetServer server(Scratch.Folder().string(), devices);
  std::string sites = "site,port\n";
  for (int i = 0; i < 8; ++i) sites += "unit-" + std::to_string(i) + "," + server.Rfc2217(i) + "\n";
  WriteSites(sites);
  std::vector<std::unique_ptr<Child>> shards;
  for (int k = 0; k < 4; ++k) {
    shards.push_back(std::make_unique<Child>(
        std::vector<std::string>{QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into",
                                 Scratch / "reports", "--shard", std::to_string(k) + "/4", "--json",
                                 Scratch / ("shard" + std::to_string(k) + ".json")},
        Scratch / ("shard" + std::to_string(k)), Environment()));
  }
  std::multiset<std::string> collected;
  for (auto& shard : shards) {
    const Finished done = shard->Wait(std::chrono::seconds(120));
    EXPECT_EQ(done.ExitStatus, 0) << done.Err;
  }
  for (int k = 0; k < 4; ++k) {
    const auto document =
        nlohmann::json::parse(ReadWholeFile(Scratch / ("shard" + std::to_string(k) + ".json")));
    EXPECT_EQ(document["shard"]["index"], k);
    for (const auto& site : document["sites"]) collected.insert(site["site"].get<std::string>());
  }
  ASSERT_EQ(collected.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(collected.count("unit-" + std::to_string(i)), 1u);
    EXPECT_EQ(BlocksOf(Report("unit-" + std::to_string(i) + ".txt")).size(), 1u);
  }
}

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

// Standard error and the JSON Lines to FIFOs that are opened and never read: the first line on
// standard error (the site that fails at once) fills the pipe, and only the thread that writes
// waits for it. The sites complete in about the time of one, and the program ends once the
// readers go. (The listeners wrote in the sites' threads under the collection's lock: the
// first line held every site for as long as nobody read.)
TEST_F(Collect, AReaderThatNeverReadsHoldsUpNoSite) {
  std::vector<std::string> served;
  for (const char* name : {"r1", "r2", "r3"}) served.push_back(StartLogger(name, {}));
  const e2e::FleetServer server(Scratch.Folder().string(), served);
  const std::string direct = StartLogger("r4", {});
  WriteSites("site,port\nr1," + server.Rfc2217(0) + "\nr2," + server.Raw(1) + "\nr3," +
             server.Rfc2217(2) + "\nr4," + direct + "\ngone,/nonexistent/tty9\n");
  UnreadFifo errors(Scratch / "stderr.fifo");
  ASSERT_TRUE(errors.Ready()) << std::strerror(errno);
  const auto start = std::chrono::steady_clock::now();
  Child cli({"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", Scratch / "stderr.fifo",
             QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--retries", "0", "--jsonl", Scratch / "collection.jsonl"},
            Scratch / "collect", Environment());
  std::map<std::string, double> completed;
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (completed.size() < 4 && seconds() < 120) {
    for (const char* name : {"r1", "r2", "r3", "r4"}) {
      if (completed.count(name) == 0 &&
          Contains(Report(std::string(name) + ".txt"), "\r\nAudit Log.\r\n")) {
        completed[name] = seconds();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(completed.size(), 4u) << "the sites waited for the reader of standard error";
  double first = 1e9;
  double last = 0;
  for (const auto& [name, at] : completed) {
    first = std::min(first, at);
    last = std::max(last, at);
  }
  EXPECT_LT(last, first * 1.5) << "the sites ran at once: " << first << " s, " << last << " s";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(cli.Running()) << "the program waits for its standard error's reader";
  errors.Go();
  const Finished done = cli.Wait(std::chrono::seconds(20));
  EXPECT_FALSE(done.TimedOut) << "the program ends once the reader went";
  EXPECT_EQ(done.ExitStatus, 4) << done.Out;
  EXPECT_TRUE(Contains(done.Out, "5 sites: 4 complete, 1 not.")) << done.Out;
  for (const char* name : {"r1", "r2", "r3", "r4"}) {
    const std::vector<std::string> blocks = BlocksOf(Report(std::string(name) + ".txt"));
    ASSERT_EQ(blocks.size(), 1u) << name;
    EXPECT_EQ(blocks[0], Expected()) << name;
  }
  // The JSON Lines are a file written whole, a line a site (a FIFO at their name is refused).
  std::ifstream written(Scratch / "collection.jsonl");
  std::size_t count = 0;
  for (std::string line; std::getline(written, line);) ++count;
  EXPECT_EQ(count, 5u);
}

// A refused sites file: every faulty line named, nothing captured, no report made.
TEST_F(Collect, ARefusedSitesFileCapturesNothing) {
  const std::string device = StartLogger("v", {});
  WriteSites("site,port,folder\nok," + device + ",\nok,COM9,\nbad,rfc2217://x,\nup,3,../..\n");
  const Finished done = RunCollect({});
  EXPECT_EQ(done.ExitStatus, 1);
  for (const char* line : {"line 3", "line 4", "line 5"}) {
    EXPECT_TRUE(Contains(done.Err, line)) << done.Err;
  }
  EXPECT_FALSE(Contains(done.Err, "line 2: ")) << "the first ok is fine";
  EXPECT_TRUE(Contains(done.Err, "nothing was captured"));
  // It ends with what to do, the file's lines being what is wrong, not the command line.
  EXPECT_TRUE(Contains(done.Err, "mend the 3 lines above in ")) << done.Err;
  EXPECT_FALSE(Contains(done.Err, "--help")) << done.Err;
  EXPECT_FALSE(std::filesystem::exists(Scratch / "reports/ok.txt"));
  EXPECT_EQ(e2e::Occurrences(ReadWholeFile(Scratch / "v.log"), "\tbyte\t"), 0u);
}

// An address that cannot be one refuses the sites file with its line, and what was meant.
TEST_F(Collect, AnAddressWithItsSlashWrongIsRefusedWithItsLine) {
  const std::string device = StartLogger("v", {});
  WriteSites("site,port\nok," + device + "\nnorth,rfc2217:/127.0.0.1:7001\n" +
             "south,tcp://127.0.0.1:7002?timeout=3\n");
  const Finished done = RunCollect({});
  EXPECT_EQ(done.ExitStatus, 1);
  EXPECT_TRUE(Contains(done.Err, "line 3")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "did you mean rfc2217://127.0.0.1:7001?")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "line 4")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "did you mean tcp://127.0.0.1:7002?")) << done.Err;
  EXPECT_FALSE(std::filesystem::exists(Scratch / "reports/ok.txt"));
  EXPECT_EQ(e2e::Occurrences(ReadWholeFile(Scratch / "v.log"), "\tbyte\t"), 0u);
}

// A device node where a site's report goes gets not a byte, and its logger no request: the
// site's report is refused (exit status 2); the other site is captured as ever.
TEST_F(Collect, ASiteWhoseReportIsADeviceGetsNotAByte) {
  if (geteuid() != 0) GTEST_SKIP() << "makes a device node";
  const std::string first = StartLogger("first", {});
  const std::string second = StartLogger("second", {});
  WriteSites("site,port\nfirst," + first + "\nsecond," + second + "\n");
  fs::create_directories(Scratch / "reports");
  ASSERT_EQ(chmod((Scratch / "reports").c_str(), 0700), 0);
  const std::string node = Scratch / "reports/first.txt";
  ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  const Finished done = RunCollect({"--retries", "0"});
  EXPECT_EQ(done.ExitStatus, 2) << done.Err;
  EXPECT_TRUE(Contains(done.Err + done.Out, "a device, not a file")) << done.Err << done.Out;
  EXPECT_EQ(e2e::Occurrences(ReadWholeFile(Scratch / "first.log"), "\tbyte\t"), 0u)
      << "the port of a site whose report is refused is not opened";
  struct stat facts {};
  ASSERT_EQ(lstat(node.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISCHR(facts.st_mode));
  const std::vector<std::string> blocks = BlocksOf(Report("second.txt"));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], Expected());
}

// Each site's wire trace in a file of its own, below the traces' folder as its report is below
// the collection's, every try in it; a site that failed once has both its tries there.
TEST_F(Collect, EachSiteIsTracedIntoAFileOfItsOwn) {
  const std::string first = StartLogger("first", {});
  const std::string second = StartLogger("second", {"--scenario", "cut-short", "--stage", "3"});
  WriteSites("site,port,folder\nNorth pump," + first + ",wells\nSouth pump," + second + ",\n");
  const Finished done = RunCollect({"--trace-into", Scratch / "traces", "--retries", "1", "-q"});
  EXPECT_EQ(done.ExitStatus, 4) << done.Err;
  const std::string north = ReadWholeFile(Scratch / "traces/wells/North_pump.trace.txt");
  const std::string south = ReadWholeFile(Scratch / "traces/South_pump.trace.txt");
  EXPECT_EQ(e2e::Occurrences(north, "- opening " + first), 1u) << north.substr(0, 400);
  EXPECT_EQ(e2e::Occurrences(south, "- opening " + second), 2u) << "both tries";
  EXPECT_NE(north.find("- end: "), std::string::npos);
  EXPECT_NE(north.find("> 50 "), std::string::npos) << "the command bytes as they went";
  // The traces' names are the reports' own: nothing else is in the traces' folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Scratch / "traces")) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"North_pump.trace.txt", "South_pump.trace.txt"}));
}

// The traces' folder mirrors the reports': one inside the other is refused before anything.
TEST_F(Collect, ATracesFolderInTheReportsFolderIsRefused) {
  const std::string device = StartLogger("v", {});
  WriteSites("site,port\nx.trace," + device + "\nx," + device + "1\n");
  const Finished inside = RunCollect({"--trace-into", Scratch / "reports/traces"});
  EXPECT_EQ(inside.ExitStatus, 1) << inside.Err;
  EXPECT_TRUE(Contains(inside.Err, "lies in the collection's folder")) << inside.Err;
  const Finished around = RunCollect({"--trace-into", Scratch.Folder().string()});
  EXPECT_EQ(around.ExitStatus, 1) << around.Err;
  EXPECT_TRUE(Contains(around.Err, "lies in the wire traces' folder")) << around.Err;
  EXPECT_EQ(e2e::Occurrences(ReadWholeFile(Scratch / "v.log"), "\tbyte\t"), 0u);
}

// A sites file as a spreadsheet of a locale with the decimal comma saves it: ';' between the
// fields, read as ','.
TEST_F(Collect, ASemicolonSeparatedSitesFileIsRead) {
  const std::string device = StartLogger("v", {});
  WriteSites("site;port;folder\r\nNorth pump;" + device + ";wells\r\n");
  const Finished done = RunCollect({});
  EXPECT_EQ(done.ExitStatus, 0) << done.Err;
  EXPECT_TRUE(std::filesystem::exists(Scratch / "reports/wells/North_pump.txt")) << done.Out;
}

// On a terminal (script(1) gives it one): one line redrawn in place, then the table.
TEST_F(Collect, OnATerminalOneLineIsRedrawnInPlace) {
  const std::string device = StartLogger("w", {});
  WriteSites("site,port\nterminal site," + device + "\n");
  const std::string command = std::string(QUORVANE_CLI_PATH) + " --collect '" +
                              (Scratch / "sites.csv") + "' --into '" + (Scratch / "reports") + "'";
  Child script({"/usr/bin/script", "-qfec", command, Scratch / "typescript"}, Scratch / "script",
               {"TERM=xterm", "COLUMNS=100", "XDG_CONFIG_HOME=" + Scratch / "config"});
  const Finished done = script.Wait(std::chrono::seconds(120));
  EXPECT_EQ(done.ExitStatus, 0) << done.Out << done.Err;
  const std::string shown = ReadWholeFile(Scratch / "typescript");
  EXPECT_GT(e2e::Occurrences(shown, "\r\x1b[K[0/1 done, 1 running]"), 10u) << shown;
  EXPECT_TRUE(Contains(shown, "slowest 'terminal site' [3/7] Reading Memory 0300"));
  EXPECT_TRUE(Contains(shown, "left"));
  EXPECT_TRUE(Contains(shown, "1 site: 1 complete, 0 not."));
}

// Under a limit on the program's tasks (a service's TasksMax, a pids limit, ulimit -u) a
// thread the collection asks for may be refused: the sites wait for one that works, and the
// collection ends with every site's row, its documents and its status. (std::thread threw,
// and the program ended in std::terminate: exit 134, no table, no document.)
TEST_F(Collect, UnderATaskLimitEverySiteEndsWithItsTableDocumentsAndStatus) {
  std::string why;
  // The program itself and one thread: two sites at once at most, of four.
  const auto limit = e2e::TaskLimit::Make(2, Scratch.Folder().string(), why);
  if (!limit) GTEST_SKIP() << "no limit on a program's tasks can be set here: " << why;
  std::string sites = "site,port\n";
  for (const char* name : {"x1", "x2", "x3"}) {
    sites += std::string(name) + "," + StartLogger(name, {}) + "\n";
  }
  sites += "x4," + StartLogger("x4", {"--scenario", "silent"}) + "\n";
  WriteSites(sites);
  if (limit->User() != 0) {
    // The other user reads the sites, opens the loggers' ports and writes the reports.
    chmod(Scratch.Folder().c_str(), 0755);
    std::istringstream rows(sites);
    for (std::string row; std::getline(rows, row);) {
      const std::string port = row.substr(row.find(',') + 1);
      if (port.rfind("/dev/", 0) == 0) chmod(port.c_str(), 0666);
    }
    ASSERT_EQ(mkdir((Scratch / "reports").c_str(), 0777), 0);
    chmod((Scratch / "reports").c_str(), 0777);
  }
  // The documents and the overview in a folder of the collecting user's own: one that others
  // may write is refused.
  ASSERT_EQ(mkdir((Scratch / "out").c_str(), 0755), 0);
  ASSERT_EQ(chown((Scratch / "out").c_str(), limit->User(), static_cast<gid_t>(-1)), 0);
  Child cli(limit->Inside({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into",
                           Scratch / "reports", "--retries", "0", "--json",
                           Scratch / "out/collection.json", "--jsonl",
                           Scratch / "out/collection.jsonl", "--html", Scratch / "out/overview"}),
            Scratch / "limited", Environment(), limit->User());
  const Finished done = cli.Wait(std::chrono::seconds(240));
  SCOPED_TRACE(limit->How());
  EXPECT_EQ(done.KilledBy, 0) << done.Err;
  EXPECT_EQ(done.ExitStatus, 4) << "the silent logger's site; the others complete\n" << done.Err;
  EXPECT_TRUE(Contains(done.Err, "captures at once, not 4: the system gives no more threads"))
      << done.Err;
  const std::map<std::string, std::string> outcomes = {
      {"x1", "complete"}, {"x2", "complete"}, {"x3", "complete"}, {"x4", "logger not answering"}};
  for (const auto& [name, outcome] : outcomes) {
    bool inTable = false;
    std::istringstream table(done.Out);
    for (std::string line; std::getline(table, line);) {
      inTable = inTable || (line.rfind(name + " ", 0) == 0 && Contains(line, outcome));
    }
    EXPECT_TRUE(inTable) << name << "\n" << done.Out;
    if (outcome == "complete") {
      const std::vector<std::string> blocks = BlocksOf(Report(name + ".txt"));
      ASSERT_EQ(blocks.size(), 1u) << name;
      EXPECT_EQ(blocks[0], Expected()) << name;
    }
  }
  EXPECT_TRUE(Contains(done.Out, "4 sites: 3 complete, 1 not."));
  const auto document = nlohmann::json::parse(ReadWholeFile(Scratch / "out/collection.json"));
  EXPECT_EQ(document["summary"]["sites"], 4);
  EXPECT_EQ(document["summary"]["complete"], 3);
  std::ifstream lines(Scratch / "out/collection.jsonl");
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 4u);
  EXPECT_TRUE(Contains(ReadWholeFile(Scratch / "out/overview/index.html"), "report-x1.txt.html"));
  if (limit->Peak() != 0) {
    EXPECT_LE(limit->Peak(), 2u);
  }
}

// On a terminal with no thread to spare for the progress line, nor for a second capture: a
// line for the site as it ends instead of the line redrawn in place, then the table.
TEST_F(Collect, OnATerminalWithoutAThreadForTheLineALineASite) {
  std::string why;
  const auto limit = e2e::TaskLimit::Make(1, Scratch.Folder().string(), why);
  if (!limit || limit->User() != 0) {
    GTEST_SKIP() << "no cgroup of the test's own, for a program on a terminal: " << why;
  }
  const std::string device = StartLogger("w", {});
  WriteSites("site,port\nterminal site," + device + "\nsecond," + StartLogger("w2", {}) + "\n");
  std::string command;
  for (const std::string& word :
       limit->Inside({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into",
                      Scratch / "reports"})) {
    command += "'" + word + "' ";
  }
  Child script({"/usr/bin/script", "-qfec", command, Scratch / "typescript"}, Scratch / "script",
               {"TERM=xterm", "COLUMNS=100", "XDG_CONFIG_HOME=" + Scratch / "config"});
  const Finished done = script.Wait(std::chrono::seconds(180));
  EXPECT_EQ(done.ExitStatus, 0) << done.Out << done.Err;
  const std::string shown = ReadWholeFile(Scratch / "typescript");
  EXPECT_FALSE(Contains(shown, "\x1b[K[")) << "no line redrawn in place\n" << shown;
  EXPECT_TRUE(Contains(shown, "1 captures at once, not 2")) << shown;
  EXPECT_TRUE(Contains(shown, "'terminal site': complete, stage 7/7")) << shown;
  EXPECT_TRUE(Contains(shown, "second: complete, stage 7/7")) << shown;
  EXPECT_TRUE(Contains(shown, "2 sites: 2 complete, 0 not."));
}

double IsoSeconds(const std::string& iso) {
  std::tm fields{};
  EXPECT_NE(strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields), nullptr) << iso;
  return static_cast<double>(timegm(&fields));
}

// A cell's text as a browser shows it: its elements' tags left out.
std::string WithoutTags(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (const char c : html) {
    if (c == '<' || c == '>') {
      inTag = c == '<';
      continue;
    }
    if (!inTag) text.push_back(c);
  }
  return text;
}

// The cells of the overview's row whose first cell is `site` as the page writes it.
std::vector<std::string> OverviewRowOf(const std::string& index, const std::string& site) {
  const std::string start = "<div role=\"row\" data-state=";
  for (std::size_t at = index.find(start); at != std::string::npos;
       at = index.find(start, at + 1)) {
    const std::size_t end = index.find("</div>\n", at);
    std::vector<std::string> cells;
    for (std::size_t cell = index.find("<div role=\"cell\"", at); cell < end;
         cell = index.find("<div role=\"cell\"", cell + 1)) {
      const std::size_t open = index.find('>', cell) + 1;
      cells.push_back(index.substr(open, index.find("</div>", open) - open));
    }
    if (!cells.empty() && cells[0] == site) return cells;
  }
  return {};
}

// Two collections of a fleet behind ser2net, into node_exporter's textfile format and the
// overview: complete sites, one whose memory wore, one whose logger is silent, one whose port
// nobody listens on, with names of quotes, backslashes, braces, a bidi override, a line
// separator and 2,000 characters. promtool takes the metrics, the client library's parser reads
// them back label for label, and every value is what the table, the document and the reports
// say; in the second, a site that had a complete capture in the first and none now keeps that
// capture's time. The overview names each report's site, its device and this run.
TEST_F(Collect, TheMetricsAndTheOverviewSayWhatTheReportsAndTheTableSay) {
  if (!e2e::HaveMetricsTools(Scratch.Folder())) {
    GTEST_SKIP() << "promtool or python3-prometheus-client is missing (scripts/install-deps.sh)";
  }
  const std::vector<std::string> served = {
      StartLogger("north", {}), StartLogger("worn", {"--worn-memory"}),
      StartLogger("silent", {"--scenario", "silent"}), StartLogger("long", {})};
  const e2e::FleetServer server(Scratch.Folder().string(), served);
  const std::string nobody = "tcp://127.0.0.1:" + std::to_string(e2e::FreeTcpPort());
  const std::string north = "North \"Weir\" \\ } 1";
  const std::string worn = "Pump \"} 1 \u202Eevil\u2028";
  const std::string longName = "L" + std::string(1999, 'o');
  const auto sitesWith = [&](const std::string& northPort) {
    return "site,port,folder\n\"North \"\"Weir\"\" \\ } 1\"," + northPort +
           ",river\n\"Pump \"\"} 1 \u202Eevil\u2028\"," + server.Rfc2217(1) + ",\nSilent," +
           server.Raw(2) + ",pumps/east\nRefused," + nobody + ",\n" + longName + "," +
           server.Rfc2217(3) + ",\n";
  };
  WriteSites(sitesWith(server.Rfc2217(0)));
  const std::string metrics = Scratch / "node-exporter/quorvane.prom";
  fs::create_directory(Scratch.Folder() / "node-exporter");
  const std::vector<std::string> outputs = {"--retries", "0",     "--json", Scratch / "c.json",
                                            "--metrics", metrics, "--html", Scratch / "overview"};
  const Finished first = RunCollect(outputs, "first");
  EXPECT_EQ(first.ExitStatus, 4) << first.Err;
  const auto firstDocument = nlohmann::json::parse(ReadWholeFile(Scratch / "c.json"));
  const std::string northReport = firstDocument["sites"][0]["report"];
  const std::optional<double> northComplete = e2e::LastCompleteSeconds(Report(northReport));
  ASSERT_TRUE(northComplete) << northReport;
  // The second: North Weir's port now leads nowhere.
  WriteSites(sitesWith("tcp://127.0.0.1:" + std::to_string(e2e::FreeTcpPort())));
  const Finished done = RunCollect(outputs, "second");
  EXPECT_EQ(done.ExitStatus, 4) << done.Err;

  EXPECT_EQ(e2e::PromtoolProblems(metrics, Scratch.Folder()), "");
  const nlohmann::json read = e2e::ReadBack(metrics, METRICS_READER_PATH, Scratch.Folder());
  ASSERT_TRUE(read.is_object()) << read;
  for (const auto& [name, family] : read.items()) {
    EXPECT_EQ(family["type"], "gauge") << name;
    EXPECT_EQ(name.rfind("quorvane_", 0), 0u) << name;
  }
  const auto document = nlohmann::json::parse(ReadWholeFile(Scratch / "c.json"));
  EXPECT_EQ(e2e::SampleValue(read, "quorvane_collection_start_timestamp_seconds",
                             nlohmann::json::object()),
            IsoSeconds(document["started"]));
  EXPECT_EQ(
      e2e::SampleValue(read, "quorvane_collection_end_timestamp_seconds", nlohmann::json::object()),
      IsoSeconds(document["ended"]));
  std::map<std::string, double> byOutcome;
  for (const auto& site : document["sites"]) byOutcome[e2e::AsLabelValue(site["outcome"])] += 1;
  EXPECT_EQ(byOutcome, (std::map<std::string, double>{
                           {"complete", 2}, {"logger_not_answering", 1}, {"port_not_opened", 2}}));
  for (const auto& sample : read["quorvane_collection_sites"]["samples"]) {
    const std::string outcome = sample["labels"]["outcome"];
    EXPECT_EQ(sample["value"].get<double>(), byOutcome.count(outcome) ? byOutcome[outcome] : 0)
        << outcome;
  }
  EXPECT_EQ(read["quorvane_collection_sites"]["samples"].size(), 8u) << "every outcome named";

  const std::map<std::string, nlohmann::json> labels = {
      {north, {{"site", north}, {"folder", "river"}}},
      {worn, {{"site", worn}}},
      {"Silent", {{"site", "Silent"}, {"folder", "pumps/east"}}},
      {"Refused", {{"site", "Refused"}}},
      {longName, {{"site", longName}}}};
  ASSERT_EQ(document["sites"].size(), labels.size());
  for (const auto& site : document["sites"]) {
    const std::string name = site["site"];
    SCOPED_TRACE(name.substr(0, 40));
    const nlohmann::json& label = labels.at(name);
    EXPECT_EQ(e2e::SampleValue(read, "quorvane_site_run_tries", label),
              site["tries"].get<double>());
    EXPECT_EQ(e2e::SampleValue(read, "quorvane_site_run_bytes", label),
              site["bytes"].get<double>());
    const auto seconds = e2e::SampleValue(read, "quorvane_site_run_duration_seconds", label);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, site["seconds"].get<double>(), 0.051);
    nlohmann::json withOutcome = label;
    withOutcome["outcome"] = e2e::AsLabelValue(site["outcome"]);
    EXPECT_EQ(e2e::SampleValue(read, "quorvane_site_run_outcome", withOutcome), 1);
    // The newest complete capture of the report's history, of this run or an earlier one.
    // A site that never completed has no time, and says so.
    const std::string report = site["report"];
    const std::optional<double> last = e2e::LastCompleteSeconds(Report(report));
    EXPECT_EQ(
        e2e::SampleValue(read, "quorvane_site_last_complete_capture_timestamp_seconds", label),
        last);
    EXPECT_EQ(e2e::SampleValue(read, "quorvane_site_ever_completed", label), last ? 1 : 0);
    // Each finding as the report's data count it.
    const Finished data =
        Child({QUORVANE_CLI_PATH, "--read", Scratch / ("reports/" + report), "--json"},
              Scratch / "data", Environment())
            .Wait(std::chrono::seconds(60));
    std::map<std::string, double> counted = e2e::NewestFindings(data.Out);
    for (const char* code : {"erased", "impossible-time", "after-capture", "unknown-direction",
                             "duplicate", "gone", "full"}) {
      nlohmann::json withCode = label;
      withCode["code"] = e2e::AsLabelValue(code);
      EXPECT_EQ(e2e::SampleValue(read, "quorvane_site_findings", withCode), counted[code]) << code;
    }
  }
  EXPECT_EQ(e2e::SampleValue(read, "quorvane_site_last_complete_capture_timestamp_seconds",
                             labels.at(north)),
            northComplete)
      << "the first collection's capture";
  EXPECT_GT(e2e::SampleValue(read, "quorvane_site_findings", {{"site", worn}, {"code", "erased"}})
                .value_or(0),
            0);

  // The overview: each report's site as the sites file names it, its device, this run's outcome
  // and its reason; what the sites file said is text, its hiding characters shown.
  const std::string index = ReadWholeFile(Scratch / "overview/index.html");
  const std::vector<std::string> refusedRow = OverviewRowOf(index, "Refused");
  ASSERT_GE(refusedRow.size(), 4u) << index;
  EXPECT_EQ(WithoutTags(refusedRow[1]), nobody) << "the address whole: " << refusedRow[1];
  EXPECT_TRUE(Contains(refusedRow[2], "port not opened<span class=\"reason\">")) << refusedRow[2];
  EXPECT_TRUE(Contains(refusedRow[2], "connection refused")) << refusedRow[2];
  EXPECT_TRUE(Contains(refusedRow[3], ">Refused.txt</a>")) << refusedRow[3];
  const std::vector<std::string> northRow = OverviewRowOf(index, "North &quot;Weir&quot; \\ } 1");
  ASSERT_GE(northRow.size(), 4u);
  EXPECT_TRUE(Contains(northRow[2], "port not opened")) << northRow[2];
  EXPECT_EQ(OverviewRowOf(index, "Silent").at(2).rfind("logger not answering", 0), 0u);
  const std::vector<std::string> wornRow =
      OverviewRowOf(index, "Pump &quot;} 1 \\xE2\\x80\\xAEevil\\xE2\\x80\\xA8");
  ASSERT_GE(wornRow.size(), 4u) << "the bidi override and the line separator shown as bytes";
  EXPECT_EQ(WithoutTags(wornRow[1]), server.Rfc2217(1));
  EXPECT_EQ(wornRow[2], "complete");
  EXPECT_EQ(OverviewRowOf(index, longName).at(2), "complete");
  EXPECT_TRUE(Contains(index, ">Silent</text>")) << "the picture's rows labelled";
}

// A site that fails says why in its row of the table (it said so in --json alone), and the
// ports one server port has under two names are one: localhost is 127.0.0.1 as the run looks
// it up, and 127.1 and 0x7f.0.0.1 are 127.0.0.1 as the system reads them.
TEST_F(Collect, AFailedSiteSaysWhyAndOneServerPortUnderTwoNamesIsOne) {
  const std::string port = std::to_string(e2e::FreeTcpPort());
  for (const char* second : {"tcp://localhost:", "rfc2217://127.1:", "tcp://0x7f.0.0.1:"}) {
    SCOPED_TRACE(second);
    WriteSites("site,port\na,tcp://127.0.0.1:" + port + "\nb," + second + port + "\n");
    const Finished refused = RunCollect({}, "refused");
    EXPECT_EQ(refused.ExitStatus, 1) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "line 3: b," + std::string(second) + port + ": the port " +
                                          second + port +
                                          " is that of the site on line 2: one capture a port "
                                          "at a time"))
        << refused.Err;
  }
  WriteSites("site,port\nnobody there,tcp://127.0.0.1:" + port + "\n");
  const Finished done = RunCollect({"--retries", "0"});
  EXPECT_EQ(done.ExitStatus, 4) << done.Err;
  std::istringstream table(done.Out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(table, line);) rows.push_back(line);
  ASSERT_GE(rows.size(), 2u) << done.Out;
  EXPECT_TRUE(Contains(rows[0], "  report") && Contains(rows[0], "  reason")) << rows[0];
  EXPECT_TRUE(Contains(rows[1], "port not opened") && Contains(rows[1], "connection refused"))
      << rows[1];
}

// A name service that does not answer (a resolv.conf of the test's own, in a mount namespace,
// naming a server that is not there) holds up the check of the sites file 10 s at most, and a
// name the hosts file knows is still looked up.
TEST_F(Collect, ANameServiceThatDoesNotAnswerHoldsUpTheCheckTenSecondsAtMost) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for a resolv.conf of the test's own";
  std::ofstream(Scratch / "resolv.conf") << "nameserver 192.0.2.1\noptions timeout:30 attempts:3\n";
  std::string sites = "site,port\n";
  for (int i = 0; i < 20; ++i) {
    sites += "s" + std::to_string(i) + ",tcp://logger" + std::to_string(i) + ".example.com:2001\n";
  }
  WriteSites(sites + "near,tcp://127.0.0.1:2001\nnear too,tcp://localhost:2001\n");
  const std::string command = "mount --bind '" + Scratch / "resolv.conf" +
                              "' /etc/resolv.conf && exec " + QUORVANE_CLI_PATH + " --collect '" +
                              Scratch / "sites.csv" + "' --into '" + Scratch / "reports" + "'";
  const auto start = std::chrono::steady_clock::now();
  Child cli({"/usr/bin/unshare", "-m", "/bin/sh", "-c", command}, Scratch / "lookups",
            Environment());
  const Finished done = cli.Wait(std::chrono::seconds(60));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (Contains(done.Err, "unshare") || Contains(done.Err, "mount")) {
    GTEST_SKIP() << "no mount namespace of the test's own: " << done.Err;
  }
  EXPECT_EQ(done.ExitStatus, 1) << done.Err;
  EXPECT_TRUE(Contains(done.Err,
                       "line 23: 'near too,tcp://localhost:2001': the port "
                       "tcp://localhost:2001 is that of the site on line 22"))
      << done.Err;
  EXPECT_LT(seconds, 14.0) << "the lookups are bounded, all at once";
}

// A site's name of 20 MB in a refused sites file is named cut, not echoed whole.
TEST_F(Collect, AHugeNameIsNotEchoedWhole) {
  const std::string huge(20 << 20, 'n');
  WriteSites("site,port\n" + huge + ",COM1\n" + huge + ",COM2\n");
  const Finished done = RunCollect({});
  EXPECT_EQ(done.ExitStatus, 1);
  EXPECT_LT(done.Err.size(), 2000u) << done.Err.substr(0, 2000);
  EXPECT_TRUE(Contains(done.Err, "nnn'...")) << done.Err.substr(0, 2000);
  EXPECT_TRUE(Contains(done.Err, "is on line 2 already"));
}

// The names of what is in `folder`, and below it.
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    names.insert(fs::relative(it->path(), folder).string());
  }
  return names;
}

// What another user leaves, made as nobody.
bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
bool Link(const std::string& to, const std::string& at) {
  return symlink(to.c_str(), at.c_str()) == 0;
}

// A collection whose folders another user may change, or has planted links in: refused
// before anything is captured, the folder at fault named, nothing written through any of it.
struct RefusedFolders {
  const char* Name;
  // Makes what the row needs below the scratch folder (as root, or as nobody through AsNobody);
  // false when that failed.
  std::function<bool(const fs::path& scratch)> Prepare;
  std::vector<std::string> Arguments;  // after --collect SITES, relative to the scratch folder
  const char* Site;                    // the site's folder column
  const char* Named;                   // the folder the message names, relative
  const char* Why;
};

class CollectRefused : public Collect, public testing::WithParamInterface<RefusedFolders> {
 protected:
  CollectRefused() {
    // Others may look in, as in /srv or /var; only the shared folder is open to all, as /tmp.
    fs::permissions(Scratch.Folder(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    fs::create_directory(Shared);
    fs::permissions(Shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(RootOnly);
    fs::permissions(RootOnly, fs::perms::owner_all);
  }

  fs::path Shared = Scratch.Folder() / "shared";
  fs::path RootOnly = Scratch.Folder() / "root-only";
};

TEST_P(CollectRefused, NothingIsCapturedAndNothingWrittenThroughIt) {
  if (!e2e::CanActAsAnotherUser()) GTEST_SKIP() << "needs root, to act as the user nobody";
  const RefusedFolders& row = GetParam();
  const std::string device = StartLogger("v", {});
  WriteSites("site,port,folder\nA," + device + "," + row.Site + "\n");
  ASSERT_TRUE(row.Prepare(Scratch.Folder()));
  std::vector<std::string> args = {QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv",
                                   "--retries", "0"};
  for (const std::string& word : row.Arguments) {
    args.push_back(word.rfind("--", 0) == 0 ? word : Scratch / word);
  }
  const Finished done =
      Child(args, Scratch / "collect", Environment()).Wait(std::chrono::seconds(60));
  EXPECT_EQ(done.ExitStatus, 2) << done.Out << done.Err;
  EXPECT_TRUE(Contains(done.Err, Scratch / row.Named)) << "the folder is named: " << done.Err;
  EXPECT_TRUE(Contains(done.Err, row.Why)) << done.Err;
  EXPECT_EQ(e2e::Occurrences(ReadWholeFile(Scratch / "v.log"), "\tbyte\t"), 0u)
      << "not a byte sent to the logger";
  EXPECT_TRUE(Tree(RootOnly).empty()) << "nothing written where a planted link leads";
  EXPECT_FALSE(fs::exists(Scratch / "victim.txt"));
}

const auto kIntoOfNobodys = [](const fs::path& at) {
  return e2e::AsNobody([at] { return MakeFolder(at / "shared/nob"); });
};
const auto kSiteFolderOfNobodys = [](const fs::path& at) {
  // Root's collection folder, with a site's folder that belongs to another user, who put a
  // link where the report will be.
  return MakeFolder(at / "reports") && MakeFolder(at / "reports/north") &&
         chown((at / "reports/north").c_str(), e2e::kNobody, e2e::kNobody) == 0 &&
         e2e::AsNobody([at] { return Link(at / "victim.txt", at / "reports/north/A.txt"); });
};
const auto kIntoOpenToItsGroup = [](const fs::path& at) {
  return MakeFolder(at / "reports") && chmod((at / "reports").c_str(), 0775) == 0;
};
const auto kLinkPlantedAt = [](const char* name) {
  return [name](const fs::path& at) {
    return e2e::AsNobody([at, name] { return Link(at / "root-only", at / "shared" / name); });
  };
};
const auto kOverviewOfNobodys = [](const fs::path& at) {
  return e2e::AsNobody([at] { return MakeFolder(at / "shared/view"); });
};

INSTANTIATE_TEST_SUITE_P(
    Table, CollectRefused,
    testing::Values(RefusedFolders{"IntoAnotherUsersFolder",
                                   kIntoOfNobodys,
                                   {"--into", "shared/nob"},
                                   "",
                                   "shared/nob",
                                   "belongs to another user"},
                    RefusedFolders{"ASiteFolderOfAnotherUsersWithALinkInIt",
                                   kSiteFolderOfNobodys,
                                   {"--into", "reports"},
                                   "north",
                                   "reports/north",
                                   "belongs to another user"},
                    RefusedFolders{"IntoAFolderItsGroupMayWrite",
                                   kIntoOpenToItsGroup,
                                   {"--into", "reports"},
                                   "",
                                   "reports",
                                   "may be written by other users"},
                    RefusedFolders{"IntoALinkPlantedInASharedFolder",
                                   kLinkPlantedAt("into"),
                                   {"--into", "shared/into"},
                                   "",
                                   "shared/into",
                                   "symbolic link of another user's"},
                    RefusedFolders{"IntoAFolderBelowAPlantedLink",
                                   kLinkPlantedAt("step"),
                                   {"--into", "shared/step/reports"},
                                   "",
                                   "shared/step",
                                   "symbolic link of another user's"},
                    RefusedFolders{"AnOverviewThroughAPlantedLink",
                                   kLinkPlantedAt("view"),
                                   {"--into", "reports", "--html", "shared/view"},
                                   "",
                                   "shared/view",
                                   "symbolic link of another user's"},
                    RefusedFolders{"AnOverviewInAnotherUsersFolder",
                                   kOverviewOfNobodys,
                                   {"--into", "reports", "--html", "shared/view"},
                                   "",
                                   "shared/view",
                                   "belongs to another user"},
                    RefusedFolders{"MetricsBelowAPlantedLink",
                                   kLinkPlantedAt("metrics"),
                                   {"--into", "reports", "--metrics", "shared/metrics/q.prom"},
                                   "",
                                   "shared/metrics",
                                   "symbolic link of another user's"},
                    RefusedFolders{"MetricsAtAPlantedLink",
                                   kLinkPlantedAt("q.prom"),
                                   {"--into", "reports", "--metrics", "shared/q.prom"},
                                   "",
                                   "shared/q.prom",
                                   "symbolic link of another user's"},
                    RefusedFolders{"DocumentBelowAPlantedLink",
                                   kLinkPlantedAt("json"),
                                   {"--into", "reports", "--json", "shared/json/c.json"},
                                   "",
                                   "shared/json",
                                   "symbolic link of another user's"},
                    RefusedFolders{"MetricsInAFolderEveryoneMayWrite",
                                   [](const fs::path&) { return true; },
                                   {"--into", "reports", "--metrics", "shared/q.prom"},
                                   "",
                                   "shared",
                                   "may be written by other users"},
                    RefusedFolders{"LinesInAnotherUsersFolder",
                                   kOverviewOfNobodys,
                                   {"--into", "reports", "--jsonl", "shared/view/c.jsonl"},
                                   "",
                                   "shared/view",
                                   "belongs to another user"}),
    [](const testing::TestParamInfo<RefusedFolders>& row) { return row.param.Name; });

// --into a folder of root's inside another user's folder: the user renames it and puts a link
// to a folder of root's in its place while the collection waits to try a site again. The
// collection holds the folder it checked: the retry's block goes into it, wherever it is now.
TEST_F(Collect, AFolderSwappedForALinkDuringTheRetryPauseChangesNothing) {
  if (!e2e::CanActAsAnotherUser()) GTEST_SKIP() << "needs root, to act as the user nobody";
  fs::permissions(Scratch.Folder(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path other = Scratch.Folder() / "nob";
  ASSERT_TRUE(MakeFolder(other) && chown(other.c_str(), e2e::kNobody, e2e::kNobody) == 0);
  const fs::path rootOnly = Scratch.Folder() / "root-only";
  ASSERT_TRUE(MakeFolder(rootOnly));
  const std::string device = StartLogger("s1", {});
  const e2e::FleetServer server(Scratch.Folder().string(), {device});
  auto holder = std::make_unique<e2e::HeldConnection>(server.Rfc2217Ports[0]);
  WriteSites("site,port\nS," + server.Rfc2217(0) + "\n");
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into",
             (other / "rep").string(), "--retries", "1"},
            Scratch / "collect", Environment());
  ASSERT_TRUE(e2e::WaitUntil([&] { return Contains(cli.Err(), "try 1: port not opened"); }))
      << cli.Err();
  ASSERT_TRUE(e2e::AsNobody([&] {
    return rename((other / "rep").c_str(), (other / "rep-old").c_str()) == 0 &&
           Link(rootOnly, other / "rep");
  }));
  holder.reset();
  const Finished done = cli.Wait(std::chrono::seconds(120));
  EXPECT_EQ(done.ExitStatus, 0) << done.Err;
  EXPECT_TRUE(Tree(rootOnly).empty()) << "nothing written through the link";
  EXPECT_TRUE(fs::is_symlink(other / "rep"));
  const std::vector<std::string> blocks = BlocksOf(ReadWholeFile(other / "rep-old/S.txt"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "") << "the busy try's header alone";
  EXPECT_EQ(blocks[1], Expected());
}

// The metrics could not be put in place (their folder went during the retry pause) while a site
// did not complete: the exit status says a file was not written (2), as a report not written
// would, not only that a site was not complete (4).
TEST_F(Collect, MetricsNotWrittenShowInTheExitStatusBesideASiteNotComplete) {
  WriteSites("site,port\nA,/nonexistent/tty1\n");
  const fs::path metrics = Scratch.Folder() / "metrics";
  fs::create_directory(metrics);
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--retries", "1", "--metrics", (metrics / "q.prom").string()},
            Scratch / "collect", Environment());
  ASSERT_TRUE(e2e::WaitUntil([&] { return Contains(cli.Err(), "try 1: port not opened"); }))
      << cli.Err();
  fs::remove_all(metrics);
  const Finished done = cli.Wait(std::chrono::seconds(120));
  EXPECT_EQ(done.ExitStatus, 2) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "cannot write the collection's metrics")) << done.Err;
  EXPECT_TRUE(Contains(done.Out + done.Err, "port not opened")) << "the site ended as it did";
}

// While a collection captures a site, a second collection into the same folder and a single
// capture of the same report: each is refused before it writes a byte, and says why.
TEST_F(Collect, ASecondCaptureOfAReportBeingWrittenAddsNotAByte) {
  const std::string device = StartLogger("s1", {});
  const e2e::FleetServer server(Scratch.Folder().string(), {device});
  WriteSites("site,port\nS," + server.Rfc2217(0) + "\n");
  Child first(
      {QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports"},
      Scratch / "first", Environment());
  ASSERT_TRUE(e2e::WaitUntil([&] {
    return e2e::Occurrences(ReadWholeFile(Scratch / "s1.log"), "\tcommand\t") >= 2;
  })) << first.Err();
  const std::string during = Report("S.txt");
  const Finished second =
      RunCollect({"--retries", "0", "--json", Scratch / "second.json"}, "second");
  EXPECT_EQ(second.ExitStatus, 2) << second.Err;
  EXPECT_TRUE(Contains(second.Err, "another capture is writing this report")) << second.Err;
  const auto document = nlohmann::json::parse(ReadWholeFile(Scratch / "second.json"));
  EXPECT_EQ(document["sites"][0]["outcome"], "report not written");
  const Finished single =
      Child({QUORVANE_CLI_PATH, "-d", server.Rfc2217(0), "-o", Scratch / "reports/S.txt"},
            Scratch / "single", Environment())
          .Wait(std::chrono::seconds(60));
  EXPECT_EQ(single.ExitStatus, 2) << single.Err;
  EXPECT_TRUE(Contains(single.Err, "another capture is writing this report")) << single.Err;
  EXPECT_EQ(Report("S.txt").substr(0, during.size()), during);
  const Finished done = first.Wait(std::chrono::seconds(120));
  EXPECT_EQ(done.ExitStatus, 0) << done.Err;
  const std::vector<std::string> blocks = BlocksOf(Report("S.txt"));
  ASSERT_EQ(blocks.size(), 1u) << "the first capture's block alone";
  EXPECT_EQ(blocks[0], Expected());
}

// The collection's documents, metrics and overview where they would replace what it reads or
// writes: refused before anything is captured (the logger is not even needed), the report
// untouched.
struct OutputsCase {
  const char* Name;
  std::vector<std::string> Arguments;  // after --into, relative to the scratch folder
};

class CollectOutputs : public Collect, public testing::WithParamInterface<OutputsCase> {};

TEST_P(CollectOutputs, InThePlaceOfAnInputAreRefusedBeforeAnythingIsCaptured) {
  WriteSites("site,port,folder\nA,/nonexistent/tty1,\nB,/nonexistent/tty2,north\n");
  const std::string earlier = "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n";
  fs::create_directories(Scratch.Folder() / "reports/north");
  fs::create_directory(Scratch.Folder() / "sub");
  std::ofstream(Scratch / "reports/A.txt", std::ios::binary) << earlier;
  std::ofstream(Scratch / "reports/north/B.txt", std::ios::binary) << earlier;
  std::ofstream(Scratch / "page.html", std::ios::binary) << "a page";
  fs::create_hard_link(Scratch / "reports/A.txt", Scratch / "hard.txt");
  fs::create_symlink(Scratch / "reports/north/B.txt", Scratch / "soft.txt");
  const std::set<std::string> before = Tree(Scratch.Folder());
  std::vector<std::string> args;
  for (const std::string& word : GetParam().Arguments) {
    args.push_back(word.rfind("--", 0) == 0 ? word : Scratch / word);
  }
  const Finished done = RunCollect(args);
  EXPECT_EQ(done.ExitStatus, 1) << done.Out << done.Err;
  EXPECT_TRUE(Contains(done.Err, "nothing was captured")) << done.Err;
  EXPECT_EQ(Report("A.txt"), earlier);
  EXPECT_EQ(Report("north/B.txt"), earlier);
  std::set<std::string> after = Tree(Scratch.Folder());
  after.erase("collect.out");
  after.erase("collect.err");
  EXPECT_EQ(after, before) << "nothing made, nothing removed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollectOutputs,
    testing::Values(
        OutputsCase{"DocumentIsAReport", {"--json", "reports/A.txt"}},
        OutputsCase{"LinesAreAReportInASitesFolder", {"--jsonl", "reports/north/B.txt"}},
        OutputsCase{"DocumentInTheCollectionsFolder", {"--json", "reports/collection.json"}},
        OutputsCase{"DocumentIsAHardLinkOfAReport", {"--json", "hard.txt"}},
        OutputsCase{"LinesAreALinkToAReport", {"--jsonl", "soft.txt"}},
        OutputsCase{"DocumentIsTheSitesFile", {"--json", "sites.csv"}},
        OutputsCase{"DocumentAndLinesInOneFile", {"--json", "out.json", "--jsonl", "out.json"}},
        OutputsCase{"OneFileSpelledTwoWays", {"--json", "out.json", "--jsonl", "sub/../out.json"}},
        OutputsCase{"LinesAndOverviewInOnePlace", {"--jsonl", "out.json", "--html", "out.json"}},
        OutputsCase{"OverviewInTheCollectionsFolder", {"--html", "reports/overview"}},
        OutputsCase{"OverviewIsTheCollectionsFolder", {"--html", "reports"}},
        OutputsCase{"OverviewIsAFile", {"--html", "page.html"}},
        OutputsCase{"MetricsAreAReport", {"--metrics", "reports/A.txt"}},
        OutputsCase{"MetricsAreALinkToAReport", {"--metrics", "soft.txt"}},
        OutputsCase{"MetricsInTheCollectionsFolder", {"--metrics", "reports/quorvane.prom"}},
        OutputsCase{"MetricsAreTheSitesFile", {"--metrics", "sites.csv"}},
        OutputsCase{"MetricsAndDocumentInOneFile", {"--json", "out.json", "--metrics", "out.json"}},
        OutputsCase{"MetricsInTheOverviewsFolder", {"--html", "ov", "--metrics", "ov/q.prom"}}),
    [](const testing::TestParamInfo<OutputsCase>& row) { return row.param.Name; });

// The collection's files are renamed into place: what stands at their name is replaced, never
// written through. A folder, a FIFO, a device or a link there is refused before anything is
// captured (no table, no report), and stays what it was.
struct NotAFileCase {
  const char* Name;
  const char* Option;
  const char* Why;
};

class CollectIntoNoFile : public Collect, public testing::WithParamInterface<NotAFileCase> {};

TEST_P(CollectIntoNoFile, IsRefusedBeforeAnythingIsCapturedAndStaysAsItWas) {
  const NotAFileCase& row = GetParam();
  WriteSites("site,port,folder\nA,/nonexistent/tty1,\n");
  const fs::path at = Scratch.Folder() / "out";
  const std::string name = row.Name;
  if (name.find("Folder") != std::string::npos) fs::create_directory(at);
  if (name.find("Fifo") != std::string::npos) {
    ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
  }
  if (name.find("Link") != std::string::npos) {
    std::ofstream(Scratch / "kept.txt", std::ios::binary) << "kept";
    fs::create_symlink(Scratch / "kept.txt", at);
  }
  const auto kind = fs::symlink_status(at).type();
  const Finished done = RunCollect({row.Option, at.string()});
  EXPECT_EQ(done.ExitStatus, 2) << done.Out << done.Err;
  EXPECT_TRUE(Contains(done.Err, at.string())) << done.Err;
  EXPECT_TRUE(Contains(done.Err, row.Why)) << done.Err;
  EXPECT_FALSE(Contains(done.Out, "1 site:")) << "no site was captured: " << done.Out;
  EXPECT_EQ(fs::symlink_status(at).type(), kind);
  if (kind == fs::file_type::symlink) {
    EXPECT_EQ(ReadWholeFile(Scratch / "kept.txt"), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollectIntoNoFile,
    testing::Values(NotAFileCase{"MetricsAFolder", "--metrics", "a folder, not a file"},
                    NotAFileCase{"MetricsAFifo", "--metrics", "not a regular file"},
                    NotAFileCase{"MetricsALink", "--metrics", "a symbolic link: name the file"},
                    NotAFileCase{"DocumentAFolder", "--json", "a folder, not a file"},
                    NotAFileCase{"DocumentAFifo", "--json", "not a regular file"},
                    NotAFileCase{"LinesALink", "--jsonl", "a symbolic link: name the file"}),
    [](const testing::TestParamInfo<NotAFileCase>& row) { return row.param.Name; });

}  // namespace

// quorvane-cli against logger-sim on a real pseudo-terminal, each report compared byte for
// byte with what the simulator's replies must give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane_version.h"
#include "tests/support/program_test.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_log.h"

namespace {

using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;
using e2e::ShortestCommandGapMs;
using loggersim::Scenario;
using loggersim::ScenarioKind;
using loggersim::Stage;

// Runs the command-line program as a child process against a simulated logger and judges it from
// outside: exit status, output, report bytes and the simulator's log. Many tests share one fixture
// helper that starts the simulator, waits for the program, stops the simulator and returns what
// both left. Tests that need a held port, a process still running or a terminal start the children
// themselves. An expected report is built from the same scenario the simulator was started with.
// The exit statuses told apart are 0 for success, 1 for usage, 2 for the report file, 3 for the
// port and 4 for the logger.
constexpr std::size_t kAllStages = loggersim::kStageCount - 1;

// Before and After are whole seconds taken just before the program starts and just after it ends.
// They give the header check its window for the time written in the report.
struct Capture {
  Finished Cli;
  std::string Report;
  std::time_t Before = 0;
  std::time_t After = 0;
  std::string SimErr;
};

class CliCapture : public e2e::ProgramTest {
 protected:
  // Starts the simulator and runs quorvane-cli against it, by device path unless
  // `cliArgs` says otherwise.
  // `cliExtra` follows the device.
  Capture RunCapture(const std::vector<std::string>& simExtra,
                     std::vector<std::string> cliArgs = {},
                     const std::vector<std::string>& cliExtra = {}) {
    Child sim = StartSim(simExtra);
    const std::string device = sim.FirstLine();
    if (cliArgs.empty()) cliArgs = {"-d", device};
    cliArgs.insert(cliArgs.end(), cliExtra.begin(), cliExtra.end());
    std::vector<std::string> args = {QUORVANE_CLI_PATH, "-o", ReportPath};
    args.insert(args.end(), cliArgs.begin(), cliArgs.end());
    Capture capture;
    capture.Before = std::time(nullptr);
    Child cli(args, Scratch / "cli", Environment());
    capture.Cli = cli.Wait();
    capture.After = std::time(nullptr);
    capture.Report = ReadWholeFile(ReportPath);
    sim.Signal(SIGTERM);
    capture.SimErr = sim.Wait().Err;
    return capture;
  }

  // The report after `prefix`: its header checked, then the rest.
  std::string AfterHeader(const Capture& capture, const std::string& prefix = {}) {
    // The base class must be named: this method hides the inherited one of the same name, and an
    // unqualified call with four arguments would not compile.
    return ProgramTest::AfterHeader(capture.Report, capture.Before, capture.After, prefix);
  }
};

TEST_F(CliCapture, CompleteCaptureThroughTheDevicePath) {
  const Capture capture = RunCapture({});
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  EXPECT_EQ(AfterHeader(capture),
            e2e::ExpectedReplyLines(Scenario{}, kAllStages) + e2e::ExpectedAuditSection());
  EXPECT_EQ(capture.Cli.Out, "Done.\n");
  EXPECT_NE(capture.Cli.Err.find("Reading Data RAM. (7/7)"), std::string::npos);
  // The sender's pause itself is judged by the pseudo-terminal timing test. Here other tests
  // load the machine and can delay the delivery of a byte by milliseconds, so this only
  // catches pacing that is plainly wrong.
  EXPECT_GT(ShortestCommandGapMs(SimLog()), kFarSideGapFloorMs);
}

TEST_F(CliCapture, CompleteCaptureThroughAPortsFolderLink) {
  const Capture capture = RunCapture({"--com", "5"}, {"-p", "5", "-q"});
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  EXPECT_EQ(AfterHeader(capture),
            e2e::ExpectedReplyLines(Scenario{}, kAllStages) + e2e::ExpectedAuditSection());
  EXPECT_EQ(capture.Cli.Out, "") << "quiet prints errors only";
  EXPECT_EQ(capture.Cli.Err, "");
  struct stat info {};
  // lstat looks at the link itself. stat would follow it and also fail on a link left dangling
  // after its device went, so the check would pass with the link still there.
  EXPECT_NE(lstat((Scratch / "config/quorvane/ports/com5").c_str(), &info), 0)
      << "the simulator removes its link when it ends";
}

TEST_F(CliCapture, FallsBackTo19200WhenSilentAt9600) {
  const Capture capture = RunCapture({"--scenario", "only-19200"});
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  Scenario scenario;
  scenario.Kind = ScenarioKind::Only19200;
  EXPECT_EQ(AfterHeader(capture),
            e2e::ExpectedReplyLines(scenario, kAllStages) + e2e::ExpectedAuditSection());
  EXPECT_NE(capture.Cli.Err.find("Reading PDAC (19200)."), std::string::npos);
  const std::string log = SimLog();
  EXPECT_NE(log.find("command\t...PDAC\t9600"), std::string::npos);
  // This command is not the PDAC that found the speed, so finding it at 19200 shows that the
  // program stays at the new speed after the first exchange.
  EXPECT_NE(log.find("command\t..0071PDAD4\t19200"), std::string::npos);
}

// The trace shows the wire as the logger saw it: every command byte in order, at both speeds,
// in plain text, and changes nothing in the report.
TEST_F(CliCapture, TheWireTraceHoldsEveryCommandByteAndTheLine) {
  const std::string tracePath = Scratch / "wire trace.txt";
  const Capture capture = RunCapture({"--scenario", "only-19200"}, {}, {"--trace", tracePath});
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  Scenario scenario;
  scenario.Kind = ScenarioKind::Only19200;
  EXPECT_EQ(AfterHeader(capture),
            e2e::ExpectedReplyLines(scenario, kAllStages) + e2e::ExpectedAuditSection());
  const std::string trace = ReadWholeFile(tracePath);
  EXPECT_NE(trace.find("- line set to 9600 8N1, DTR on, RTS on"), std::string::npos) << trace;
  EXPECT_NE(trace.find("- line set to 19200 8N1"), std::string::npos);
  // The command bytes as the trace shows them, one after another, against the simulator's log.
  std::string sent, logged;
  const std::regex sentLine(R"(^ +\d+  \d\d:\d\d:\d\d  > [0-9a-f ]+ \|([^|]*)\|$)");
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    for (const char c : line) {
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "not plain text: " << line;
    }
    std::smatch match;
    if (std::regex_match(line, match, sentLine)) sent += match[1].str();
  }
  const std::regex command(R"(command\t([^\t]*)\t)");
  const std::string log = SimLog();
  for (auto it = std::sregex_iterator(log.begin(), log.end(), command);
       it != std::sregex_iterator(); ++it) {
    logged += (*it)[1].str();
  }
  EXPECT_FALSE(logged.empty());
  // The log writes a CR as \r, the trace's text column as a dot.
  EXPECT_EQ(sent, std::regex_replace(logged, std::regex(R"(\\r)"), "."));
  EXPECT_NE(trace.find("- end: " + std::to_string(sent.size()) + " bytes sent"), std::string::npos);
}

TEST_F(CliCapture, SilenceAtBothSpeedsFailsWithTheLoggerError) {
  const Capture capture = RunCapture({"--scenario", "silent"});
  EXPECT_EQ(capture.Cli.ExitStatus, 4);
  EXPECT_NE(capture.Cli.Err.find(
                "Could not communicate with logger. Logger may be busy or connection fault."),
            std::string::npos);
  // An empty remainder still means a header was written: a capture that gets no reply leaves its
  // header alone in the report.
  EXPECT_EQ(AfterHeader(capture), "");
}

// A reply cut to a number of characters: 100 pass, 99 fail, and the report keeps every line
// up to the cut and no audit section.
struct CutShortCase {
  // StageName is what the simulator's option takes, a name or a number, and Target is the same
  // stage for the expected text. The two are paired by hand and must agree.
  const char* StageName;
  Stage Target;
  // Kept as text because it goes to the command line and into the test's name as it is; the test
  // body converts it to a number for the scenario.
  const char* Characters;
  int ExitStatus;
  // Works as the index of the last stage in the report, counted from zero and including the cut
  // one. Stage 5 cut at 40 characters gives 4, so the replies of stages 1 to 4 are expected whole
  // and the fifth up to its cut.
  std::size_t StagesInReport;
};

class CliCutShort : public CliCapture, public testing::WithParamInterface<CutShortCase> {};

TEST_P(CliCutShort, ReportAndExitStatusFollowTheHundredCharacterRule) {
  const CutShortCase& cut = GetParam();
  const Capture capture =
      RunCapture({"--scenario", "cut-short", "--stage", cut.StageName, "--chars", cut.Characters});
  EXPECT_EQ(capture.Cli.ExitStatus, cut.ExitStatus) << capture.Cli.Err;
  Scenario scenario{ScenarioKind::CutShort, cut.Target,
                    static_cast<std::size_t>(std::stoul(cut.Characters))};
  std::string expected = e2e::ExpectedReplyLines(scenario, cut.StagesInReport);
  // The audit section is expected only from a capture that succeeded. With 99 characters the
  // program stops at the hardware stage with status 4 and no audit section; with 100 it goes on
  // through every stage and adds one.
  if (cut.ExitStatus == 0) expected += e2e::ExpectedAuditSection();
  EXPECT_EQ(AfterHeader(capture), expected);
}

INSTANTIATE_TEST_SUITE_P(Stages, CliCutShort,
                         testing::Values(CutShortCase{"hardware", Stage::Hardware, "99", 4, 1},
                                         CutShortCase{"hardware", Stage::Hardware, "100", 0,
                                                      kAllStages},
                                         CutShortCase{"5", Stage::Eeprom, "40", 4, 4}),
                         [](const testing::TestParamInfo<CutShortCase>& param) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores. The hardware stage appears twice, so the character count
                           // tells its cases apart; the last case becomes Stage5Cut40.
                           return "Stage" +
                                  std::to_string(static_cast<int>(param.param.Target) + 1) + "Cut" +
                                  param.param.Characters;
                         });

TEST_F(CliCapture, AppendsToAnExistingReportUntouched) {
  std::string earlier = "an earlier capture\r\n";
  // The zero byte is pushed on its own because a string literal containing it would end there when
  // converted. Together with bytes that are not valid UTF-8 and a missing line end, it exposes a
  // program that rewrites the old content as text instead of only appending.
  earlier.push_back('\0');
  earlier += "\xff\xfe binary and no final line end";
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are in the
  // file before the program starts.
  std::ofstream(ReportPath, std::ios::binary) << earlier;
  const Capture capture = RunCapture({});
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  EXPECT_EQ(AfterHeader(capture, earlier),
            e2e::ExpectedReplyLines(Scenario{}, kAllStages) + e2e::ExpectedAuditSection());
}

TEST_F(CliCapture, NoiseOnTheLineIsFramedAsTheWireRulesSay) {
  const Capture capture = RunCapture({"--scenario", "noise", "--stage", "registers"});
  ASSERT_EQ(capture.Cli.ExitStatus, 0) << capture.Cli.Err;
  Scenario scenario{ScenarioKind::Noise, Stage::Registers, 0};
  EXPECT_EQ(AfterHeader(capture),
            e2e::ExpectedReplyLines(scenario, kAllStages) + e2e::ExpectedAuditSection());
}

TEST_F(CliCapture, PortHeldByAnotherProgramIsReported) {
  Child sim = StartSim();
  const std::string device = sim.FirstLine();
  const int holder = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath}, Scratch / "cli");
  const Finished done = cli.Wait();
  close(holder);
  EXPECT_EQ(done.ExitStatus, 3);
  // What happened, first: the device and that another program holds it.
  const std::string first = done.Err.substr(0, done.Err.find('\n'));
  EXPECT_EQ(first.rfind(device + ": ", 0), 0u) << done.Err;
  EXPECT_NE(first.find("busy"), std::string::npos) << done.Err;
  EXPECT_NE(first.find("another program holds the port"), std::string::npos) << done.Err;
}

// Without -p or -d no capture: the requests would go to a port nobody named. Nothing is made,
// and the words say how to name one and where the ports are listed.
TEST_F(CliCapture, APortNobodyNamedIsNoPort) {
  Child cli({QUORVANE_CLI_PATH, "-o", ReportPath, "--json", Scratch / "r.json"}, Scratch / "cli",
            Environment());
  const Finished done = cli.Wait();
  EXPECT_EQ(done.ExitStatus, 1);
  EXPECT_EQ(done.Err.rfind("quorvane-cli: no port named: give -p N for COM N, or -d DEVICE", 0), 0u)
      << done.Err;
  EXPECT_NE(done.Err.find("'quorvane-cli --list-ports' shows the ports"), std::string::npos)
      << done.Err;
  EXPECT_FALSE(std::filesystem::exists(ReportPath));
  EXPECT_FALSE(std::filesystem::exists(Scratch / "r.json"));
}

// A report name that is a device (another terminal, /dev/null) gets not a byte, not even the
// header: refused as a report that cannot be opened, before the port is opened.
TEST_F(CliCapture, AReportThatIsADeviceGetsNotAByte) {
  PtyPair other;
  ASSERT_FALSE(other.SlavePath.empty());
  int run = 0;
  for (const std::string& report : {other.SlavePath, std::string("/dev/null")}) {
    SCOPED_TRACE(report);
    Child sim = StartSim();
    const std::string device = sim.FirstLine();
    Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", report},
              Scratch / ("cli" + std::to_string(++run)), Environment());
    const Finished done = cli.Wait();
    sim.Signal(SIGTERM);
    sim.Wait();
    EXPECT_EQ(done.ExitStatus, 2);
    EXPECT_EQ(done.Err.rfind("Could not open the report file.\n\n", 0), 0u) << done.Err;
    EXPECT_NE(done.Err.find(report + ": a device, not a file"), std::string::npos) << done.Err;
    EXPECT_EQ(e2e::Occurrences(SimLog(), "\tcommand\t"), 0u) << "the port is not even opened";
  }
  EXPECT_EQ(other.Receive(1, std::chrono::milliseconds(300)), "");
}

// The record and the view beside the report: a device node at their names is refused before
// the capture, and stays the device it was (a file is not renamed into its place).
TEST_F(CliCapture, ARecordOrViewThatIsADeviceIsRefusedBeforeTheCapture) {
  if (geteuid() != 0) GTEST_SKIP() << "makes a device node";
  const std::string node = Scratch / "null";
  ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  int run = 0;
  for (const char* option : {"--json", "--html"}) {
    SCOPED_TRACE(option);
    Child sim = StartSim();
    const std::string device = sim.FirstLine();
    Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath, option, node},
              Scratch / ("cli" + std::to_string(++run)), Environment());
    const Finished done = cli.Wait();
    sim.Signal(SIGTERM);
    sim.Wait();
    EXPECT_EQ(done.ExitStatus, 2) << done.Err;
    EXPECT_NE(done.Err.find("not a regular file (a device, a FIFO or a socket)"), std::string::npos)
        << done.Err;
    EXPECT_FALSE(std::filesystem::exists(ReportPath)) << "nothing captured";
    struct stat facts {};
    ASSERT_EQ(lstat(node.c_str(), &facts), 0);
    EXPECT_TRUE(S_ISCHR(facts.st_mode)) << "the device node is still one";
  }
}

TEST_F(CliCapture, HangUpInTheMiddleOfStageFourKeepsWhatArrived) {
  const Capture capture = RunCapture({"--scenario", "hang-up", "--stage", "memory-0310"});
  EXPECT_EQ(capture.Cli.ExitStatus, 4);
  EXPECT_EQ(capture.Cli.Out, "") << "never Done.";
  EXPECT_NE(capture.Cli.Err.find("Could not communicate with logger."), std::string::npos);
  Scenario scenario{ScenarioKind::HangUp, Stage::MemoryHigh, 0};
  const std::string half =
      scenario.ReplyTo(Stage::MemoryHigh).substr(0, scenario.HangUpAt(Stage::MemoryHigh));
  // The 2 is again a zero-based index: stages 1 to 3 arrived whole. The fourth adds only the lines
  // made from the part of its reply sent before the hang-up.
  EXPECT_EQ(AfterHeader(capture), e2e::ExpectedReplyLines(scenario, 2) + e2e::ReportLinesOf(half));
}

// A report that stops taking bytes, as on a full disk: here the file-size limit of the shell
// that starts the program (512 bytes, its signal ignored, so that a write fails with EFBIG).
TEST_F(CliCapture, ReportOnAFullDiskIsAWriteError) {
  Child sim = StartSim();
  const std::string device = sim.FirstLine();
  Child cli({"/bin/sh", "-c", "ulimit -f 1 && trap '' XFSZ && exec \"$0\" \"$@\"",
             QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath},
            Scratch / "cli", Environment());
  const Finished done = cli.Wait();
  sim.Signal(SIGTERM);
  sim.Wait();
  EXPECT_EQ(done.ExitStatus, 2) << done.Err;
  EXPECT_NE(done.Err.find("Could not write the report file. The report may be incomplete."),
            std::string::npos)
      << done.Err;
  EXPECT_LE(ReadWholeFile(ReportPath).size(), 512u);
}

TEST_F(CliCapture, ReadOnlyReportCannotBeOpenedAndStaysUntouched) {
  std::ofstream(ReportPath, std::ios::binary) << "keep me";
  ASSERT_EQ(chmod(ReportPath.c_str(), 0444), 0);
  // Another user must be able to pass through the scratch folder to reach the report. Otherwise
  // the open would fail because of the folder, and the file's read-only mode would not be tested.
  ASSERT_EQ(chmod(Scratch.Folder().c_str(), 0755), 0);
  // Root may write anything: run the program as nobody when the tests run as root.
  const uid_t user = geteuid() == 0 ? 65534 : 0;
  Child cli({QUORVANE_CLI_PATH, "-d", "/dev/null", "-o", ReportPath}, Scratch / "cli", {}, user);
  const Finished done = cli.Wait();
  EXPECT_EQ(done.ExitStatus, 2);
  EXPECT_NE(done.Err.find("Could not open the report file."), std::string::npos) << done.Err;
  EXPECT_EQ(ReadWholeFile(ReportPath), "keep me");
}

TEST_F(CliCapture, LoggerThatNeverFallsSilentKeepsTheStageRunning) {
  Child sim = StartSim({"--scenario", "endless", "--stage", "identify"});
  const std::string device = sim.FirstLine();
  Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath}, Scratch / "cli");
  // A line a second: by the sixth, the stage has gone on for well over two seconds.
  EXPECT_TRUE(e2e::WaitUntil([&] {
    // The line end is part of the search, so a sixth line only partly written does not count yet.
    return ReadWholeFile(ReportPath).find("STREAMING 000006\r\n") != std::string::npos;
  })) << "each line is on disk as it comes";
  EXPECT_TRUE(cli.Running()) << "a stage ends only after two seconds of silence";
  EXPECT_EQ(SimLog().find("PDAH"), std::string::npos);
}

TEST(CliOptions, HelpVersionAndUsageErrors) {
  e2e::ScratchFolder scratch;
  auto run = [&](std::vector<std::string> args) {
    // Each call waits for its child before returning, so the runs can share one set of output
    // files.
    args.insert(args.begin(), QUORVANE_CLI_PATH);
    Child child(args, scratch / "cli");
    return child.Wait();
  };
  const Finished help = run({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  for (const char* option :
       {"--port", "--device", "--output", "--quiet", "--list-ports", "--help", "--version"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  const Finished version = run({"-V"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_NE(version.Out.find(kApplicationTitle), std::string::npos);
  EXPECT_EQ(run({}).ExitStatus, 1) << "the report file is required";
  // The report option is given here and in the next two runs, so status 1 comes from the bad
  // argument and not from a missing report file.
  EXPECT_EQ(run({"-o", scratch / "r.txt", "-p", "256"}).ExitStatus, 1);
  EXPECT_EQ(run({"-o", scratch / "r.txt", "-p", "3x"}).ExitStatus, 1);
  EXPECT_EQ(run({"-o", scratch / "r.txt", "--bogus"}).ExitStatus, 1);
  EXPECT_EQ(run({"-o"}).ExitStatus, 1);
}

TEST_F(CliCapture, ListPortsShowsAPortsFolderMapping) {
  Child sim = StartSim({"--com", "7"});
  const std::string device = sim.FirstLine();
  Child cli({QUORVANE_CLI_PATH, "--list-ports"}, Scratch / "cli", Environment());
  const Finished list = cli.Wait();
  EXPECT_EQ(list.ExitStatus, 0);
  std::istringstream lines(list.Out);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    // Other ports of the machine may be listed too, so one line is searched for. The tab after the
    // device makes the match exact: /dev/pts/1 does not pass for /dev/pts/10.
    if (line.rfind("COM7\t" + device + "\t", 0) == 0) found = true;
  }
  EXPECT_TRUE(found) << "COM7, its device " << device << " and a description on one line:\n"
                     << list.Out;
  Child json({QUORVANE_CLI_PATH, "--list-ports", "--json"}, Scratch / "json", Environment());
  const Finished asJson = json.Wait();
  EXPECT_EQ(asJson.ExitStatus, 0);
  EXPECT_NE(asJson.Out.find("\"name\": \"COM7\""), std::string::npos) << asJson.Out;
}

}  // namespace

// On a terminal the status is one line redrawn in place (quorvane-cli's standard error on a
// pseudo-terminal, through script(1)): the stages of seven in order, the bar, the bytes, the
// time taken going on in the pauses, and an estimate that never promises less than the run
// then still took, nor much more.
TEST_F(CliCapture, ProgressOnATerminalIsOneLineRedrawnInPlace) {
  // At the line's own pace: the estimate counts the replies' characters at the line's speed.
  Child sim = StartSim({"--wire-rate"});
  const std::string device = sim.FirstLine();
  const std::string command =
      std::string(QUORVANE_CLI_PATH) + " -d '" + device + "' -o '" + ReportPath + "'";
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> environment = Environment();
  environment.push_back("TERM=xterm");
  Child cli({"/usr/bin/script", "-qfec", command, "/dev/null"}, Scratch / "script", environment);
  const Finished done = cli.Wait(std::chrono::seconds(90));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  ASSERT_EQ(done.ExitStatus, 0) << done.Out << done.Err;
  EXPECT_EQ(done.Out.find("bytes read."), std::string::npos) << "the lines of a pipe";
  EXPECT_NE(done.Out.find("\r\nDone.\r\n"), std::string::npos) << "the line ends before Done.";

  const std::regex redraw(
      "\r\\[(\\d)/7\\] [^\r]*?  ([#.]{10})  ([\\d,]+) bytes?  (\\d+):(\\d\\d), about "
      "(\\d+):(\\d\\d) "
      "left\x1b\\[K");
  int lastStage = 0;
  long lastElapsed = 0;
  std::string lastBytes;
  std::size_t redraws = 0;
  std::size_t tickedInAPause = 0;
  for (std::sregex_iterator it(done.Out.begin(), done.Out.end(), redraw), end; it != end; ++it) {
    const auto& m = *it;
    const int stage = std::stoi(m[1]);
    const long elapsed = std::stol(m[4]) * 60 + std::stol(m[5]);
    const long left = std::stol(m[6]) * 60 + std::stol(m[7]);
    EXPECT_GE(stage, lastStage) << m[0];
    EXPECT_GE(elapsed, lastElapsed) << m[0];
    // The elapsed time is cut to the second and counts from the first stage, a second at most
    // after the program began.
    EXPECT_GE((elapsed + 1 + left) * 1000 + 1000, took)
        << "promised less than the run took: " << m[0];
    EXPECT_LE((elapsed + left) * 1000, took + 8000)
        << "promised much more than the run took: " << m[0];
    if (stage == lastStage && m[3] == lastBytes && elapsed > lastElapsed) ++tickedInAPause;
    lastStage = stage;
    lastElapsed = elapsed;
    lastBytes = m[3];
    ++redraws;
  }
  EXPECT_EQ(lastStage, 7);
  EXPECT_GT(redraws, 40u);
  EXPECT_GE(tickedInAPause, 7u) << "the time moves on while the logger is silent";
  sim.Signal(SIGTERM);
  sim.Wait();
}

// A terminal of 30 columns: every redraw fits in 29, so none wraps and leaves a copy behind.
// TERM=dumb, or a terminal the system does not know: plain lines, no escape sequence at all.
TEST_F(CliCapture, ProgressFitsANarrowTerminalAndADumbOneGetsPlainLines) {
  for (const std::string term : {"xterm", "dumb", "no-such-terminal"}) {
    Child sim = StartSim({});
    const std::string device = sim.FirstLine();
    // The size is set on the pseudo-terminal before the program starts, so its first line is
    // already drawn for 30 columns. exec then puts the program in the shell's place.
    const std::string command = "stty cols 30 rows 10; exec " + std::string(QUORVANE_CLI_PATH) +
                                " -d '" + device + "' -o '" + ReportPath + "'";
    std::vector<std::string> environment = Environment();
    environment.push_back("TERM=" + term);
    Child cli({"/usr/bin/script", "-qfec", command, "/dev/null"}, Scratch / "script", environment);
    const Finished done = cli.Wait(std::chrono::seconds(90));
    ASSERT_EQ(done.ExitStatus, 0) << term << done.Out << done.Err;
    if (term == "xterm") {
      // Captures what stands between a carriage return and the sequence that clears the rest of
      // the line, which is the visible text whose length is measured.
      const std::regex redraw("\r([^\r\n\x1b]*)\x1b\\[K");
      std::size_t redraws = 0;
      for (std::sregex_iterator it(done.Out.begin(), done.Out.end(), redraw), end; it != end;
           ++it, ++redraws) {
        EXPECT_LE((*it)[1].length(), 29u) << (*it)[1];
      }
      EXPECT_GT(redraws, 20u);
    } else {
      EXPECT_EQ(done.Out.find('\x1b'), std::string::npos) << term << ": " << done.Out;
      // The program's line feed reaches the output as a carriage return and line feed, because the
      // terminal translates it.
      EXPECT_NE(done.Out.find("Reading PDAC (9600).\r\n"), std::string::npos) << done.Out;
      EXPECT_NE(done.Out.find(" bytes read.\r\n"), std::string::npos) << done.Out;
    }
    sim.Signal(SIGTERM);
    sim.Wait();
  }
}

// quorvane-cli and logger-sim in unkind surroundings: closed or dead standard streams,
// signals in the middle of a capture, a user's own COM link, odd options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_test.h"

namespace {

using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;
using loggersim::Scenario;

// One less than the stage count, because the checks of a whole report compare it with
// ExpectedReplyLines(..., kAllStages) followed by ExpectedAuditSection(): the last stage is
// covered by the audit section instead of by plain reply lines.
constexpr std::size_t kAllStages = loggersim::kStageCount - 1;

// Fixture for runs of the real programs. A test notes the time, starts the program, waits for it,
// and hands both times to AfterHeader, which reads the report afresh at each call. The program
// must therefore have ended, or at least be done with the report, before the call.
class Hostile : public e2e::ProgramTest {
 protected:
  // The report after its header line, or what went wrong with the header.
  std::string AfterHeader(std::time_t before, std::time_t after) {
    // The ProgramTest:: is needed: the two-argument overload above hides the base's three-argument
    // one, so an unqualified call would not compile.
    return ProgramTest::AfterHeader(ReadWholeFile(ReportPath), before, after);
  }
};

// A process started without descriptor 2 gets that number for some file it opens later, since
// open() hands out the lowest free one. If that file were the report, everything printed to stderr
// would land in it.
TEST_F(Hostile, ClosedErrorStreamNeverPutsTheErrorTextIntoTheReport) {
  const std::time_t before = std::time(nullptr);
  Child cli({QUORVANE_CLI_PATH, "-d", "/dev/null", "-o", ReportPath}, Scratch / "cli", {}, 0,
            e2e::kCloseError);
  EXPECT_EQ(cli.Wait().ExitStatus, 3) << "/dev/null is no serial port";
  // An empty rest means that the header was written and nothing after it, neither reply nor error
  // text.
  EXPECT_EQ(AfterHeader(before, std::time(nullptr)), "");
}

// With 0, 1 and 2 all free, the serial port itself may be opened as one of them, and progress text
// meant for the screen would then be sent to the logger as if it were commands.
TEST_F(Hostile, AllStandardStreamsClosedStillCaptureWholeAndSendOnlyCommands) {
  Child sim = StartSim();
  const std::string device = sim.FirstLine();
  const std::time_t before = std::time(nullptr);
  Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath}, Scratch / "cli", {}, 0,
            e2e::kCloseInput | e2e::kCloseOutput | e2e::kCloseError);
  EXPECT_EQ(cli.Wait().ExitStatus, 0);
  EXPECT_EQ(AfterHeader(before, std::time(nullptr)),
            e2e::ExpectedReplyLines(Scenario{}, kAllStages) + e2e::ExpectedAuditSection());
  // The simulator is ended and waited for first, so that its log is complete when it is searched
  // for unknown bytes.
  sim.Signal(SIGTERM);
  const Finished simDone = sim.Wait();
  EXPECT_EQ(ReadWholeFile(Scratch / "sim.log").find("\tunknown\t"), std::string::npos)
      << "progress text went to the logger";
}

TEST_F(Hostile, OutputToPipesNobodyReadsNeitherEndsNorChangesTheCapture) {
  Child sim = StartSim();
  const std::string device = sim.FirstLine();
  const std::time_t before = std::time(nullptr);
  Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath}, Scratch / "cli", {}, 0,
            e2e::kOutputToDeadPipe | e2e::kErrorToDeadPipe);
  const Finished done = cli.Wait();
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. KilledBy
  // is checked apart from the exit status so that this case is told from an ordinary failure.
  EXPECT_EQ(done.KilledBy, 0) << "SIGPIPE";
  EXPECT_EQ(done.ExitStatus, 0);
  EXPECT_EQ(AfterHeader(before, std::time(nullptr)),
            e2e::ExpectedReplyLines(Scenario{}, kAllStages) + e2e::ExpectedAuditSection());
}

// quorvane-cli on a terminal of its own whose output is stopped (Ctrl+S) in stage 2: the
// progress line waits for the terminal, the capture does not. The whole report is written
// while the terminal is still stopped; Ctrl+Q lets the line and "Done." out. The same for the
// plain lines of a terminal that takes no escape sequences.
class StoppedTerminal : public Hostile, public testing::WithParamInterface<const char*> {};

TEST_P(StoppedTerminal, HoldsUpTheProgressNotTheCapture) {
  Child sim = StartSim();
  const std::string device = sim.FirstLine();
  // Both strings are built before the fork and outlive the exec, because putenv() keeps the
  // pointer it is given and does not copy the text. Only the child's environment changes.
  const std::string configHome = "XDG_CONFIG_HOME=" + Scratch / "config";
  const std::string term = std::string("TERM=") + GetParam();
  int master = -1;
  // forkpty() makes the new terminal the child's controlling terminal and its stdin, stdout and
  // stderr; the test keeps the master side, where it reads what is shown and types keys.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    putenv(const_cast<char*>(configHome.c_str()));
    putenv(const_cast<char*>(term.c_str()));
    execl(QUORVANE_CLI_PATH, QUORVANE_CLI_PATH, "-d", device.c_str(), "-o", ReportPath.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl() failed. _exit() leaves without running the test program's own exit
    // handlers a second time in the forked copy.
    _exit(127);
  }
  // Whatever happens, the program and the reader of its terminal end with the test.
  std::mutex shownLock;
  // Shared between the reader thread and the test; both touch it only while holding shownLock.
  std::string shown;
  std::atomic<bool> reading{true};
  // The reader keeps draining the master, so that output is held up by Ctrl+S alone and not by a
  // full terminal buffer.
  std::thread reader([&] {
    char buffer[4096];
    while (reading) {
      pollfd ready{master, POLLIN, 0};
      // The 100 ms timeout lets the loop look at `reading` again even when the terminal is silent,
      // so join() in EndAll returns soon.
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;  // the program has ended: EIO
      const std::lock_guard<std::mutex> hold(shownLock);
      shown.append(buffer, static_cast<std::size_t>(count));
    }
  });
  // A failed ASSERT returns from the test at once, and destroying a thread that is still joinable
  // would terminate the whole test program. This object is declared after the thread, so its
  // destructor runs first: it ends the child, stops and joins the reader, and closes the master
  // only when nobody reads it any more.
  struct EndAll {
    pid_t Pid;
    std::atomic<bool>& Reading;
    std::thread& Reader;
    int Master;
    ~EndAll() {
      // With WNOHANG a result of 0 means that the child still runs; a child that has already ended
      // is reaped by this same call.
      if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
      }
      Reading = false;
      Reader.join();
      close(Master);
    }
  } endAll{pid, reading, reader, master};
  auto shownNow = [&] {
    const std::lock_guard<std::mutex> hold(shownLock);
    return shown;
  };

  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(WaitForCommands(2));
  ASSERT_EQ(write(master, "\x13", 1), 1);  // Ctrl+S
  // Output written just before the stop still has to reach the reader; the size is taken once that
  // has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t whenStopped = shownNow().size();
  // The audit heading belongs to the last part of the report, so finding it while the terminal is
  // stopped shows that the capture went on through the stages.
  EXPECT_TRUE(e2e::WaitUntil(
      [&] { return ReadWholeFile(ReportPath).find("\r\nAudit Log.\r\n") != std::string::npos; },
      std::chrono::seconds(60)))
      << "the capture waited for the terminal";
  // The 200 bytes leave room for output that was still on its way when the size was taken.
  EXPECT_LE(shownNow().size(), whenStopped + 200) << "the terminal was stopped";
  EXPECT_EQ(shownNow().find("Done."), std::string::npos);
  ASSERT_EQ(write(master, "\x11", 1), 1);  // Ctrl+Q
  int status = -1;
  // Polling with WNOHANG bounds the wait, where a plain waitpid() would hang the test along with a
  // stuck program.
  EXPECT_TRUE(e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                             std::chrono::seconds(10)));
  // The number of a reaped process may be given to another one; 0 makes EndAll skip its waitpid()
  // and kill().
  endAll.Pid = 0;
  // If the child was not reaped, status is still -1, whose low seven bits are all set, so
  // WIFEXITED is false and the check fails.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The program's last output can still lie in the terminal after its exit, so the reader gets
  // time to fetch it.
  EXPECT_TRUE(e2e::WaitUntil([&] { return shownNow().find("Done.") != std::string::npos; },
                             std::chrono::seconds(5)))
      << shownNow();
  EXPECT_EQ(AfterHeader(before, std::time(nullptr)),
            e2e::ExpectedReplyLines(Scenario{}, kAllStages) + e2e::ExpectedAuditSection());
}

INSTANTIATE_TEST_SUITE_P(Terminals, StoppedTerminal, testing::Values("xterm", "dumb"));

// The parameter is the number of the signal that stops the capture.
class Interrupted : public Hostile, public testing::WithParamInterface<int> {};

TEST_P(Interrupted, CaptureStopsAtOnceKeepsWhatArrivedAndReleasesThePort) {
  const int signal = GetParam();
  Child sim = StartSim();
  const std::string device = sim.FirstLine();
  const std::time_t before = std::time(nullptr);
  Child cli({QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath}, Scratch / "cli");
  ASSERT_TRUE(WaitForCommands(3)) << "the capture did not reach stage 3";
  // Stopped in the middle of stage 3's reply: its first dump line is in the report.
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return ReadWholeFile(ReportPath).find("\r\n0000 ") != std::string::npos; }));
  const auto sent = std::chrono::steady_clock::now();
  cli.Signal(signal);
  const Finished done = cli.Wait(std::chrono::seconds(5));
  // The limit that counts is one second; the five seconds given to Wait() only keep a stuck
  // program from blocking the test.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  // The shell's convention for a stop by signal: SIGHUP (1) gives 129, SIGINT (2) gives 130,
  // SIGTERM (15) gives 143.
  EXPECT_EQ(done.ExitStatus, 128 + signal) << done.Err;
  EXPECT_NE(done.Err.find("Cancelled."), std::string::npos) << done.Err;
  EXPECT_EQ(done.Out, "") << "never Done.";
  const std::string received = AfterHeader(before, std::time(nullptr));
  // This has to be an ASSERT: for an empty string size() - 2 would wrap round and substr() would
  // throw.
  ASSERT_NE(received, "") << "stages 1 and 2 had answered";
  ASSERT_EQ(received.substr(received.size() - 2), "\r\n") << "every line is ended";
  // What came, in order; the line that was arriving when the stop came is kept as far as it
  // had come.
  const std::string expected = e2e::ExpectedReplyLines(Scenario{}, kAllStages);
  // Finds the line end before the final one. For "AB\r\nCD\r\n" (8 characters) the search starts
  // at 5, so it passes over the end at 6 and finds the one at 2; the last line then starts at 4
  // and `last` is "CD". With a single line there is no earlier end, and the start is 0.
  const std::size_t endBefore =
      received.size() > 2 ? received.rfind("\r\n", received.size() - 3) : std::string::npos;
  const std::size_t lastStart = endBefore == std::string::npos ? 0 : endBefore + 2;
  EXPECT_EQ(received.substr(0, lastStart), expected.substr(0, lastStart))
      << "the report holds what came, in order";
  const std::string last = received.substr(lastStart, received.size() - 2 - lastStart);
  // Compares only as many characters as arrived: "CD" passes where the logger's line is "CDEF".
  EXPECT_EQ(expected.compare(lastStart, last.size(), last), 0)
      << "the last line is not the beginning of the logger's: " << last;

  // The port is free again and as it was before: a new pty starts in cooked mode.
  const int again = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  // Starts as 1, so that the check below passes only if the ioctl really stored a 0. The flag is
  // asked for because root can open a port even in exclusive mode, so the open() above proves
  // little.
  int exclusive = 1;
  EXPECT_EQ(ioctl(again, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "exclusive mode cleared";
  termios settings{};
  ASSERT_EQ(tcgetattr(again, &settings), 0);
  // Raw mode clears both ICANON and ECHO, so finding them set shows that the settings from before
  // the capture are back.
  EXPECT_NE(settings.c_lflag & ICANON, 0u) << "settings restored";
  EXPECT_NE(settings.c_lflag & ECHO, 0u);
  close(again);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                           // Names the cases INT, TERM and HUP instead of 0, 1 and 2.
                           return std::string(sigabbrev_np(param.param));
                         });

TEST_F(Hostile, LoggerSimLeavesAUsersComLinkAlone) {
  const std::string ports = Scratch / "config/quorvane/ports";
  std::filesystem::create_directories(ports);
  std::filesystem::create_symlink("/dev/ttyUSB0", ports + "/com7");
  Child refused({LOGGER_SIM_PATH, "--com", "7"}, Scratch / "refused", Environment());
  const Finished done = refused.Wait(std::chrono::seconds(5));
  EXPECT_NE(done.ExitStatus, 0);
  EXPECT_NE(done.Err.find("com7 already exists"), std::string::npos) << done.Err;
  // read_symlink() returns the link's own text, so the check works whether or not such a device
  // exists on this machine.
  EXPECT_EQ(std::filesystem::read_symlink(ports + "/com7"), "/dev/ttyUSB0");

  // A link the user points elsewhere while the simulator runs stays too.
  Child sim({LOGGER_SIM_PATH, "--com", "8", "--quiet"}, Scratch / "sim8", Environment());
  // The simulator has made its link by the time its first line is out; replacing com8 earlier
  // would race with that.
  sim.FirstLine();
  std::filesystem::remove(ports + "/com8");
  std::filesystem::create_symlink("/dev/ttyUSB1", ports + "/com8");
  sim.Signal(SIGTERM);
  sim.Wait(std::chrono::seconds(5));
  // On its way out the simulator must remove com8 only if it is still the link it made itself.
  EXPECT_EQ(std::filesystem::read_symlink(ports + "/com8"), "/dev/ttyUSB1");
}

TEST_F(Hostile, OptionErrorsNameTheOptionAndPortNumbersAreDigitsOnly) {
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), QUORVANE_CLI_PATH);
    Child child(args, Scratch / "cli");
    return child.Wait();
  };
  // "-xq" is a cluster of short options; the message has to name the first one that is unknown,
  // not the whole word.
  const Finished unknown = run({"-xq", "-o", ReportPath});
  EXPECT_EQ(unknown.ExitStatus, 1);
  EXPECT_NE(unknown.Err.find("unknown option '-x'"), std::string::npos) << unknown.Err;
  // The usual number parsers skip leading spaces and take a sign, so " +7" would pass as 7; here
  // it has to be an error in the options (1), not in the port (3).
  for (const char* port : {" +7", "+7", "-1", "7 ", ""}) {
    EXPECT_EQ(run({"-o", ReportPath, "-p", port}).ExitStatus, 1) << "'" << port << "'";
  }
  const Finished missing = run({"-o", ReportPath, "--port"});
  EXPECT_NE(missing.Err.find("option '--port' needs a value"), std::string::npos) << missing.Err;
}

TEST_F(Hostile, MapAndUnmapGiveADeviceAComNumber) {
  // Environment() has to go to each call, so that the links are made in the scratch folder and the
  // calls see each other's mappings.
  auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), QUORVANE_CLI_PATH);
    Child child(args, Scratch / "cli", Environment());
    return child.Wait();
  };
  // Two simulators provide two real terminal devices to map. They run without --com, so COM7 is
  // still free at the first --map.
  Child first({LOGGER_SIM_PATH, "--quiet"}, Scratch / "sim1");
  Child second({LOGGER_SIM_PATH, "--quiet"}, Scratch / "sim2");
  const std::string one = first.FirstLine();
  const std::string two = second.FirstLine();
  const std::string link = Scratch / "config/quorvane/ports/com7";

  const Finished mapped = cli({"--map", "7", one});
  EXPECT_EQ(mapped.ExitStatus, 0) << mapped.Err;
  EXPECT_EQ(mapped.Out, "COM7 is now " + one + "\n");
  EXPECT_EQ(std::filesystem::read_symlink(link), one);
  const Finished listed = cli({"--list-ports"});
  EXPECT_NE(listed.Out.find("COM7\t" + one + "\t"), std::string::npos) << listed.Out;

  const Finished replaced = cli({"--map", "7", two});
  EXPECT_EQ(replaced.Out, "COM7 is now " + two + " (it was " + one + ")\n");
  // /dev/null exists and can be opened but is no terminal, so the refusal must come from a check
  // of what the device is.
  const Finished refused = cli({"--map", "7", "/dev/null"});
  EXPECT_NE(refused.ExitStatus, 0);
  EXPECT_NE(refused.Err.find("not a serial port"), std::string::npos) << refused.Err;
  EXPECT_EQ(std::filesystem::read_symlink(link), two) << "a refused mapping changes nothing";

  EXPECT_EQ(cli({"--unmap", "7"}).ExitStatus, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_NE(cli({"--unmap", "7"}).ExitStatus, 0) << "nothing left to remove";
}

TEST_F(Hostile, PortErrorNamesTheDeviceAndHowToMapAnother) {
  Child cli({QUORVANE_CLI_PATH, "-p", "9", "-o", ReportPath}, Scratch / "cli", Environment());
  const Finished done = cli.Wait();
  EXPECT_EQ(done.ExitStatus, 3);
  EXPECT_EQ(done.Err.rfind("/dev/ttyS8: No such file or directory\n\n", 0), 0u)
      << "what happened first, the advice after an empty line:\n"
      << done.Err;
  EXPECT_EQ(done.Err.find("May be in use by another application"), std::string::npos)
      << "the window's guess is the window's:\n"
      << done.Err;
  EXPECT_NE(done.Err.find("COM9 is /dev/ttyS8 (no link for it in"), std::string::npos) << done.Err;
  EXPECT_NE(done.Err.find("quorvane-cli --map N DEVICE"), std::string::npos) << done.Err;
}

TEST_F(Hostile, ComZeroWithoutALinkIsSaidToNameNoDevice) {
  Child cli({QUORVANE_CLI_PATH, "-p", "0", "-o", ReportPath}, Scratch / "cli", Environment());
  const Finished done = cli.Wait();
  EXPECT_EQ(done.ExitStatus, 3);
  EXPECT_NE(done.Err.find("COM0 has no link in"), std::string::npos) << done.Err;
  EXPECT_NE(done.Err.find("begin at COM1"), std::string::npos) << done.Err;
  EXPECT_EQ(done.Err.find("COM0 is "), std::string::npos)
      << "the missing link is no device COM0 is:\n"
      << done.Err;
  EXPECT_NE(done.Err.find("quorvane-cli --map N DEVICE"), std::string::npos) << done.Err;
}

}  // namespace

namespace {

// Whether `text` holds a control character the terminal would act on: C0 but for the line
// ends, DEL, and the C1 controls as UTF-8 (U+009B is CSI to many terminals).
bool DrivesATerminal(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // A tab counts as a control character here too; only the two line-end characters are let
    // through.
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return true;
    if (c == 0xC2 && at + 1 < text.size() &&
        (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80) {
      return true;
    }
  }
  return false;
}

// A report whose audit texts would set the terminal's title, clear the screen and ring, and a
// report whose name does the same.
TEST_F(Hostile, DataOnATerminalCarriesNoControlCharacterRaw) {
  const std::string folder = Scratch / "reports";
  std::filesystem::create_directory(folder);
  // The literal is split because a hex escape takes every hex digit that follows: "\x9b1m" would
  // be read as one oversized character.
  const std::string text =
      "\x1b]0;pwn\x07\x1b[2J\x9b"
      "1m";
  // The text is padded on the left to 16 characters: it has 15, so one space goes in front. A text
  // longer than 16 would make the unsigned subtraction wrap.
  const std::string line =
      "2024-03-07 09:05In ,  5, 12,A,  0,  1,255,1000," + std::string(16 - text.size(), ' ') + text;
  // Keeps the block up to and including its audit heading (10 characters and the line end make
  // 12), so that the crafted line is the only audit entry.
  const std::string report =
      e2e::CaptureBlock(0).substr(0, e2e::CaptureBlock(0).find("Audit Log.\r\n") + 12) + line +
      "\r\n";
  const std::string hostileName = folder + "/x\x1b[31m\x07.txt";
  std::ofstream(hostileName, std::ios::binary) << report;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--read", hostileName, "--csv"},
        std::vector<std::string>{"--read", folder, "--csv"},
        std::vector<std::string>{"--read", folder}}) {
    std::string command = QUORVANE_CLI_PATH;
    // script hands the command to a shell. The single quotes keep the control characters in the
    // name as they are; a word that itself held a single quote would break the command.
    for (const std::string& word : words) command += " '" + word + "'";
    // script runs the command on a terminal of its own, so the program sees a terminal as its
    // output. With -e script passes on the command's exit status, which the check below relies on.
    Child onTerminal({"/usr/bin/script", "-qfec", command, "/dev/null"}, Scratch / "script",
                     Environment());
    const Finished done = onTerminal.Wait(std::chrono::seconds(30));
    ASSERT_EQ(done.ExitStatus, 0) << command << done.Err;
    EXPECT_FALSE(DrivesATerminal(done.Out)) << words.back() << ":\n" << done.Out;
    EXPECT_NE(done.Out.find("$'\\033'"), std::string::npos) << "shown, as names are" << done.Out;
  }
  // To a pipe or a file the CSV is the data, byte for byte.
  Child toFile({QUORVANE_CLI_PATH, "--read", hostileName, "--csv"}, Scratch / "file");
  const Finished done = toFile.Wait();
  ASSERT_EQ(done.ExitStatus, 0);
  EXPECT_NE(done.Out.find("\x1b]0;pwn\x07"), std::string::npos);
}

}  // namespace

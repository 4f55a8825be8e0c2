// logger-sim as a program: its links, its checks of what it receives, its pacing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_test.h"
#include "tools/logger-sim/logger_content.h"

namespace {

using e2e::Child;

// lstat looks at the link itself, so a link whose target is gone still counts as one, and a path
// that is missing gives false. The checks after the simulator has ended need this: a leftover link
// to a vanished device must not pass for a removed one.
bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Opens the simulator's slave side raw at `baud`, as the program would.
int OpenSlave(const std::string& device, speed_t baud) {
  // O_NOCTTY keeps the device from becoming the test process's controlling terminal. A failed open
  // is handed back as the negative descriptor.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios settings{};
  tcgetattr(fd, &settings);
  // Raw mode turns off echo, line buffering and character translation, so that commands without a
  // newline go out at once and replies arrive byte for byte.
  cfmakeraw(&settings);
  cfsetspeed(&settings, baud);
  tcsetattr(fd, TCSANOW, &settings);
  return fd;
}

// The pause comes before every byte, the first included, so the gap also holds between two calls
// in a row. A failed write ends only this helper; the calling test runs on.
void SendPaced(int fd, const std::string& command, int gapMs) {
  for (char c : command) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    ASSERT_EQ(write(fd, &c, 1), 1);
  }
}

// Reads until `silenceMs` pass without a byte; returns what came and when the last byte came.
std::string ReadReply(int fd, int silenceMs, std::chrono::steady_clock::time_point& lastByte) {
  std::string reply;
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    // The timeout starts afresh after each read, so it limits the silence, not the whole reply. A
    // hang-up with nothing left to read ends the reply too.
    if (poll(&watch, 1, silenceMs) <= 0 || (watch.revents & POLLIN) == 0) return reply;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(got));
    // Left untouched when nothing comes, so the caller sets a starting value.
    lastByte = std::chrono::steady_clock::now();
  }
}

class LoggerSim : public e2e::ProgramTest {};

TEST_F(LoggerSim, LinksItsDeviceAndRemovesTheLinksOnInterruptAndTerminate) {
  for (int signal : {SIGINT, SIGTERM}) {
    const std::string prefix = Scratch / "wine";
    Child sim({LOGGER_SIM_PATH, "--com", "7", "--wine-prefix", prefix}, Scratch / "sim",
              Environment());
    const std::string device = sim.FirstLine();
    const std::string portLink = Scratch / "config/quorvane/ports/com7";
    const std::string wineLink = prefix + "/dosdevices/com7";
    ASSERT_TRUE(IsLink(portLink));
    ASSERT_TRUE(IsLink(wineLink));
    // The link leads to the device through the simulator's own process.
    EXPECT_EQ(std::filesystem::canonical(portLink), device);
    // rfind from position 0 finds the text only at the very start, so this is a prefix check.
    EXPECT_EQ(std::filesystem::read_symlink(portLink).string().rfind("/proc/", 0), 0u);
    EXPECT_EQ(std::filesystem::canonical(wineLink), device);
    sim.Signal(signal);
    EXPECT_EQ(sim.Wait(std::chrono::seconds(5)).ExitStatus, 0);
    EXPECT_FALSE(IsLink(portLink));
    EXPECT_FALSE(IsLink(wineLink));
  }
}

TEST_F(LoggerSim, ReportsCommandBytesThatComeTooFastAndUnknownCommands) {
  Child sim({LOGGER_SIM_PATH, "--fast", "--log", Scratch / "sim.log"}, Scratch / "sim");
  const int fd = OpenSlave(sim.FirstLine(), B9600);
  ASSERT_GE(fd, 0);
  // A gap of 20 ms is short enough to be reported, yet the command must still be recognised.
  SendPaced(fd, "...PDAC", 20);
  SendPaced(fd, "ZZ", 120);
  // 5A is Z in hexadecimal. Waiting for both log lines before the signal keeps the simulator from
  // ending with bytes unread.
  EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::Occurrences(SimLog(), "\tbyte\t5A\t") == 2; }))
      << "both Z bytes reached the simulator";
  close(fd);
  sim.Signal(SIGTERM);
  const e2e::Finished done = sim.Wait();
  EXPECT_NE(done.Err.find("came only"), std::string::npos) << done.Err;
  EXPECT_NE(done.Err.find("unknown command bytes \"Z\""), std::string::npos) << done.Err;
  const std::string log = SimLog();
  EXPECT_NE(log.find("\tbyte\t2E\t9600"), std::string::npos);
  EXPECT_NE(log.find("\ttoo-fast\t"), std::string::npos);
  EXPECT_NE(log.find("\tcommand\t...PDAC\t9600"), std::string::npos);
}

TEST_F(LoggerSim, AnswersAtTheLineSpeedItIsSetFor) {
  Child sim({LOGGER_SIM_PATH, "--fast", "--scenario", "only-19200", "--quiet"}, Scratch / "sim");
  const std::string device = sim.FirstLine();
  auto last = std::chrono::steady_clock::now();
  // The same command goes out with the same gaps both times, so only the line speed can explain
  // the silence and then the answer.
  int fd = OpenSlave(device, B9600);
  SendPaced(fd, "...PDAC", 110);
  EXPECT_EQ(ReadReply(fd, 300, last), "") << "silent at 9600";
  close(fd);
  fd = OpenSlave(device, B19200);
  SendPaced(fd, "...PDAC", 110);
  EXPECT_EQ(ReadReply(fd, 300, last), loggersim::Reply(loggersim::Stage::Identify));
  close(fd);
}

TEST_F(LoggerSim, WireRatePacesTheReplyAtTenBitsAByte) {
  Child sim({LOGGER_SIM_PATH, "--quiet"}, Scratch / "sim");
  const int fd = OpenSlave(sim.FirstLine(), B9600);
  SendPaced(fd, "..0000PDAE3", 110);
  const auto sent = std::chrono::steady_clock::now();
  // Starting at the time of sending makes the elapsed time zero if no reply comes.
  auto last = sent;
  const std::string reply = ReadReply(fd, 500, last);
  close(fd);
  ASSERT_EQ(reply, loggersim::Reply(loggersim::Stage::Eeprom));
  const double ms = std::chrono::duration<double, std::milli>(last - sent).count();
  // Ten bits a byte are a start bit, eight data bits and a stop bit. At 9600 baud a reply of 960
  // bytes takes 1000 ms, so more than 950 and less than 1250 ms would pass. The closing 500 ms of
  // silence is not counted, as the clock stops at the last byte.
  const double wire = static_cast<double>(reply.size()) * 10.0 * 1000.0 / 9600.0;
  EXPECT_GT(ms, wire * 0.95);
  EXPECT_LT(ms, wire * 1.2 + 50);
}

TEST_F(LoggerSim, HangUpScenarioHangsTheLineUp) {
  Child sim({LOGGER_SIM_PATH, "--fast", "--quiet", "--scenario", "hang-up", "--stage", "1"},
            Scratch / "sim");
  const int fd = OpenSlave(sim.FirstLine(), B9600);
  SendPaced(fd, "...PDAC", 110);
  auto last = std::chrono::steady_clock::now();
  const std::string reply = ReadReply(fd, 500, last);
  const std::string full = loggersim::Reply(loggersim::Stage::Identify);
  // The division rounds down: of 101 bytes, 50 would be expected.
  EXPECT_EQ(reply, full.substr(0, full.size() / 2));
  char byte = 0;
  // A hung-up line gives end of file or an error at once; on a line still open this read would
  // block.
  EXPECT_LE(read(fd, &byte, 1), 0) << "the line is hung up";
  close(fd);
}

TEST_F(LoggerSim, HelpListsEveryOptionAndScenario) {
  Child sim({LOGGER_SIM_PATH, "--help"}, Scratch / "sim");
  const e2e::Finished done = sim.Wait();
  EXPECT_EQ(done.ExitStatus, 0);
  for (const char* word :
       {"--once", "--com", "--wine-prefix", "--scenario", "--stage", "--chars", "--wire-rate",
        "--fast", "--log", "only-19200", "silent", "cut-short", "noise", "endless", "hang-up"}) {
    EXPECT_NE(done.Out.find(word), std::string::npos) << word;
  }
}

TEST_F(LoggerSim, NamesAnOptionLeftWithoutItsValueApartFromAnUnknownOne) {
  struct Case {
    std::vector<std::string> Args;
    const char* Said;
  };
  // An option lacks its value when it is the last argument, whether alone or after a valid one.
  for (const Case& mistake : {Case{{"--com"}, "logger-sim: option '--com' needs a value"},
                              Case{{"--once", "--log"}, "logger-sim: option '--log' needs a value"},
                              Case{{"--fsat"}, "logger-sim: unknown option '--fsat'"}}) {
    std::vector<std::string> args = {LOGGER_SIM_PATH};
    args.insert(args.end(), mistake.Args.begin(), mistake.Args.end());
    Child sim(args, Scratch / "sim", Environment());
    const e2e::Finished done = sim.Wait();
    EXPECT_EQ(done.ExitStatus, 2) << mistake.Said;
    EXPECT_NE(done.Err.find(mistake.Said), std::string::npos) << done.Err;
    EXPECT_NE(done.Err.find("Try 'logger-sim --help'."), std::string::npos) << done.Err;
  }
}

}  // namespace

// COMMPORT on real pseudo-terminals: configuration as the far side sees it, bytes both ways,
// exclusive use, and a device that goes away.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "devices/posix/comm_baud.h"
#include "serial/commport.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Counts directory entries, so the result also takes in "." and ".." and the descriptor opendir
// itself holds: with only 0, 1 and 2 open it returns 6. Only the difference between two calls
// means anything.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// Waits for received bytes to be reported; a pseudo-terminal passes them on a little late.
int AvailableAfterArrival(COMMPORT& port, int expected) {
  int available = 0;
  // Ends early once enough bytes are reported. The cap of 200 rounds keeps a missing byte from
  // hanging the test, so the result can be below `expected`.
  for (int i = 0; i < 200 && available < expected; ++i) {
    port.WaitForInput(10);
    available = port.BytesAvailable();
  }
  return available;
}

class CommPortPty : public testing::Test {
 protected:
  // Both ends of a Linux pseudo-terminal share one set of line settings, so a speed set through
  // the port can be read here. The result is a B constant such as B9600, not a plain number.
  speed_t MasterSpeed() const {
    const termios settings = Pty.MasterSettings();
    return cfgetospeed(&settings);
  }

  // Declared before Port because members are destroyed in reverse order: the port closes while its
  // terminal still exists.
  PtyPair Pty;
  COMMPORT Port;
};

TEST_F(CommPortPty, OpensRaw8N1At9600AndSwitchesTo19200) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1) << Port.OpenFailure().Words;
  EXPECT_EQ(MasterSpeed(), B9600);
  EXPECT_EQ(Port.SetBaudRate(19200), 1);
  EXPECT_EQ(MasterSpeed(), B19200);
  EXPECT_EQ(Port.GetBaudRate(), 19200u);
}

TEST_F(CommPortPty, HeldPortIsInRawMode) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1) << Port.OpenFailure().Words;
  // The port is held with TIOCEXCL: only root may open it a second time to look.
  const int probe = open(Pty.SlavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (probe < 0) GTEST_SKIP() << "a second look at a held port needs root";
  termios slave{};
  tcgetattr(probe, &slave);
  close(probe);
  // CSIZE masks a field of several bits, so the masked value is compared with CS8 as a whole.
  EXPECT_EQ(slave.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(slave.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // ICANON would hold bytes back until a line end, and ISIG would turn control bytes such as 0x03
  // into signals.
  EXPECT_EQ(slave.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // With ICRNL a received 13 would arrive as 10; with IXON the bytes 0x11 and 0x13 would be taken
  // as flow control.
  EXPECT_EQ(slave.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
  EXPECT_EQ(slave.c_oflag & OPOST, 0u);
}

TEST_F(CommPortPty, TakesRatesOutsideTheStandardList) {
  // 31250 has no B constant, so the rate is read back below as a number and not through
  // MasterSpeed.
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 31250), 1) << Port.OpenFailure().Words;
  unsigned rate = 0;
  ASSERT_TRUE(GetActualBaudRate(Pty.Master, rate));
  EXPECT_EQ(rate, 31250u);
}

TEST_F(CommPortPty, MovesAllByteValuesUnchangedBothWays) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Adds line ends in both orders, then XON and XOFF, the bytes a terminal not in raw mode would
  // change or swallow. With the 256 values that makes 262 bytes.
  all += "\r\n\n\r\x11\x13";
  Pty.Send(all);
  // As the reader takes them: whatever is reported available, until all have come.
  std::string received;
  for (int round = 0; round < 5000 && received.size() < all.size(); ++round) {
    const int available = AvailableAfterArrival(Port, 1);
    std::string chunk(static_cast<std::size_t>(available), '\0');
    const int got = Port.Read(chunk.data(), available);
    // A negative result from Read adds nothing, and the next round tries again.
    received.append(chunk, 0, static_cast<std::size_t>(std::max(got, 0)));
  }
  EXPECT_EQ(received, all);
  EXPECT_EQ(Port.Write(all.data(), static_cast<int>(all.size())), static_cast<int>(all.size()));
  EXPECT_EQ(Pty.Receive(all.size(), std::chrono::seconds(2)), all);
}

// A byte a millisecond, as at 9600 baud: the reader wakes for runs of bytes, not for each.
TEST_F(CommPortPty, BytesThatStreamInWithoutAPauseComeInFewWaits) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
  constexpr int kBytes = 80;
  std::thread sender([this] {
    for (int i = 0; i < kBytes; ++i) {
      Pty.Send(std::string(1, static_cast<char>('0' + i % 10)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string received;
  int waits = 0;
  for (int round = 0; round < 1000 && received.size() < kBytes; ++round) {
    // Waits only when nothing is queued, so `waits` counts how often the reader ran dry. Reads and
    // waits share the 1000 rounds: 80 go to the bytes, leaving 920 for waits.
    if (Port.BytesAvailable() == 0) {
      Port.WaitForInput(250);
      ++waits;
      continue;
    }
    char byte = 0;
    if (Port.Read(&byte, 1) == 1) received.push_back(byte);
  }
  // Must come before the ASSERT below, which returns from the test on failure: destroying a thread
  // not yet joined ends the whole program.
  sender.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kBytes));
  for (int i = 0; i < kBytes; ++i) EXPECT_EQ(received[i], '0' + i % 10);
  // Fewer than 40 waits for 80 bytes means that more than two bytes came per wait on average.
  EXPECT_LT(waits, kBytes / 2) << "a wait gathers the bytes that follow without a pause";
}

TEST_F(CommPortPty, HeldDeviceCannotBeOpenedAgainAndIsFreedOnClose) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
  // Taken while Port is open, so its descriptor is part of the count that the failed open must
  // come back to.
  const int before = OpenDescriptors();
  COMMPORT second;
  EXPECT_EQ(second.OpenDevice(Pty.SlavePath.c_str(), 9600), 0);
  EXPECT_NE(second.OpenFailure().Words.find("busy"), std::string::npos)
      << second.OpenFailure().Words;
  EXPECT_EQ(second.OpenFailure().What, DeviceFailure::Kind::InUse)
      << "a kind the caller can act on";
  EXPECT_EQ(OpenDescriptors(), before) << "a failed open leaks no descriptor";
  Port.Close();
  EXPECT_EQ(second.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
}

TEST_F(CommPortPty, DestructionReleasesTheDevice) {
  {
    // The inner block ends this port's life without a Close call, so the open after it succeeds
    // only if the destructor let go of the device.
    COMMPORT first;
    ASSERT_EQ(first.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
  }
  EXPECT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
}

TEST_F(CommPortPty, MissingPortFailsCleanly) {
  const int before = OpenDescriptors();
  EXPECT_EQ(Port.OpenDevice("/dev/quorvane-no-such-port", 9600), 0);
  EXPECT_EQ(Port.IsOpen(), 0);
  EXPECT_NE(Port.OpenFailure().Words.find("No such file"), std::string::npos)
      << Port.OpenFailure().Words;
  EXPECT_EQ(Port.OpenFailure().What, DeviceFailure::Kind::NoDevice);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(CommPortPty, FileThatIsNoTerminalIsRefused) {
  // /dev/null exists and can be opened, so the refusal has to come from its not being a terminal.
  EXPECT_EQ(Port.OpenDevice("/dev/null", 9600), 0);
  EXPECT_EQ(Port.IsOpen(), 0);
}

TEST_F(CommPortPty, ComNumberThroughThePortsFolder) {
  const ScratchFolder scratch("ports");
  const fs::path& config = scratch.Folder();
  // Sends the lookup of COM numbers to the scratch folder, where com9 and com10 are links to the
  // test's own terminals.
  const ScopedEnvironment configHome("XDG_CONFIG_HOME", config.string());
  fs::create_directories(config / "quorvane/ports");
  fs::create_symlink(Pty.SlavePath, config / "quorvane/ports/com9");
  EXPECT_EQ(Port.OpenPort(9, 9600), 1) << Port.OpenFailure().Words;
  PtyPair other;
  fs::create_symlink(other.SlavePath, config / "quorvane/ports/com10");
  EXPECT_EQ(Port.OpenPort(10, 9600), 1) << "an open port is closed before the next opens";
  COMMPORT again;
  EXPECT_EQ(again.OpenPort(9, 9600), 1) << "COM9 was released";
}

TEST_F(CommPortPty, HangUpIsALostConnectionNotSilence) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
  Pty.Send("queued");
  // Lets the six bytes arrive before the master closes. The count is not checked here.
  AvailableAfterArrival(Port, 6);
  Pty.CloseMaster();
  const auto start = std::chrono::steady_clock::now();
  Port.WaitForInput(2000);
  EXPECT_LT(MsBetween(start, std::chrono::steady_clock::now()), 100.0)
      << "no waiting on a dead line";
  // Bytes already taken into the receive queue are still delivered, then the loss shows.
  char buffer[16] = {};
  while (Port.BytesAvailable() > 0) Port.Read(buffer, 1);
  EXPECT_EQ(Port.BytesAvailable(), 0);
  // Asked only after the queue is drained, since queued bytes come before the report of the loss.
  EXPECT_EQ(Port.ConnectionLost(), 1);
}

TEST_F(CommPortPty, VirtualHangUpIsALostConnectionToo) {
  ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1);
  // Hang up the slave from the master side, as the driver of an unplugged adapter does.
  const int slave = open(Pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Port holds the device exclusively, so without root this second open fails and the test is
  // skipped.
  if (slave < 0) GTEST_SKIP() << "cannot reach the slave to hang it up";
  ASSERT_EQ(ioctl(slave, TIOCVHANGUP), 0);
  close(slave);
  // No WaitForInput comes first: the loss must show from these two calls alone.
  EXPECT_EQ(Port.BytesAvailable(), 0);
  EXPECT_EQ(Port.ConnectionLost(), 1);
}

}  // namespace

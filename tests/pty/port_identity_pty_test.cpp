// What counts as a serial port for --map: terminal devices, told by sysfs without opening them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ports/posix/port_list.h"
#include "ports/posix/simulator_link.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(PortIdentity, OnlyTerminalDevicesCountAsPorts) {
  const PtyPair pty;
  const SystemFolders real;
  EXPECT_TRUE(IsTerminalDevice(pty.SlavePath, real));
  EXPECT_FALSE(IsTerminalDevice("/dev/null", real)) << "a character device, but no terminal";
  EXPECT_FALSE(IsTerminalDevice("/etc/hostname", real));
  EXPECT_FALSE(IsTerminalDevice("/nonexistent", real));
}

}  // namespace

// A simulator's link is good only while that logger-sim holds that terminal. A link through a
// process that holds the terminal but is no logger-sim (its number taken by another program
// after the simulator ended) leads nowhere, and so does one through a process that is gone.
TEST(SimulatorLink, GoodOnlyWhileALoggerSimHoldsItsTerminal) {
  const PtyPair pty;
  const std::string index = pty.SlavePath.substr(pty.SlavePath.rfind('/') + 1);
  // As logger-sim makes it: through its own process.
  const std::string target = "/proc/" + std::to_string(getpid()) + "/root" + pty.SlavePath;
  const auto parsed = ParseSimulatorLink(target);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Pid, getpid());
  EXPECT_EQ(std::to_string(parsed->PtyIndex), index);
  EXPECT_FALSE(SimulatorHoldsPty(*parsed)) << "this test holds the terminal, but is no logger-sim";
  EXPECT_FALSE(SimulatorHoldsPty({999'999'999, parsed->PtyIndex})) << "no such process";

  const ScratchFolder scratch("simlink");
  const std::string link = scratch / "com5";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(IsLeftBySimulator(link));
  EXPECT_FALSE(IsLeftBySimulator(pty.SlavePath)) << "the device itself is no link";
  const std::string plain = scratch / "com6";
  ASSERT_EQ(symlink(pty.SlavePath.c_str(), plain.c_str()), 0);
  EXPECT_FALSE(IsLeftBySimulator(plain)) << "a user's link to a terminal";

  for (const char* no : {"/dev/pts/3", "/proc/12/root/dev/ttyS0", "/proc/x/root/dev/pts/1",
                         "/proc/12/root/dev/pts/", "/proc//root/dev/pts/1"}) {
    EXPECT_FALSE(ParseSimulatorLink(no).has_value()) << no;
  }
}

// What counts as a serial port for --map: terminal devices, told by sysfs without opening them.
#include <gtest/gtest.h>

#include "platform/posix/port_list.h"
#include "tests/support/pty_pair.h"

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

// How COM numbers and other names map to devices on POSIX: the ttyS convention and the
// ports folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "ports/posix/comm_names.h"
#include "serial/comm.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class PortNames : public testing::Test {
 protected:
  PortNames() { fs::create_directories(Config / "quorvane/ports"); }
  ScratchFolder Scratch{"names"};
  const fs::path& Config = Scratch.Folder();
  ScopedEnvironment ConfigHome{"XDG_CONFIG_HOME", Config.string()};
};

TEST_F(PortNames, ComNumbersMapToTheTtySConventionOrThePortsFolder) {
  EXPECT_EQ(comm::CommDevicePath("COM1:"), "/dev/ttyS0");
  EXPECT_EQ(comm::CommDevicePath("\\\\.\\COM12"), "/dev/ttyS11");
  EXPECT_EQ(comm::CommDevicePath("COM255:"), "/dev/ttyS254");
  EXPECT_EQ(comm::CommDevicePath("com3:"), "/dev/ttyS2");
  const fs::path link = Config / "quorvane/ports/com7";
  fs::create_symlink("/dev/serial/by-id/usb-FTDI_adapter-if00-port0", link);
  EXPECT_EQ(comm::CommDevicePath("COM7:"), link.string());
  EXPECT_EQ(comm::CommDevicePath("\\\\.\\COM7"), link.string());
  EXPECT_EQ(comm::CommDevicePath("COM0:"), (Config / "quorvane/ports/com0").string())
      << "COM0 has no ttyS; only a link can name it";
}

TEST_F(PortNames, OtherNamesArePaths) {
  EXPECT_EQ(comm::CommDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(comm::CommDevicePath("COM1"), "COM1");
  EXPECT_EQ(comm::CommDevicePath("COMX:"), "COMX:");
  EXPECT_EQ(comm::CommDevicePath("COM1234:"), "COM1234:");
}

TEST_F(PortNames, DefaultFolderIsUnderHome) {
  const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME");
  const ScopedEnvironment home("HOME", "/home/field");
  EXPECT_EQ(PortsFolder(), "/home/field/.config/quorvane/ports");
}

}  // namespace

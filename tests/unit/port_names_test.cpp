// How COM numbers and other names map to devices on POSIX: the ttyS convention and the
// ports folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "ports/posix/ports_folder.h"
#include "ports/resolved_device.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Member order matters: Config refers to the folder Scratch owns, and ConfigHome takes its text
// from Config. The constructor body runs after all three are set up.
class PortNames : public testing::Test {
 protected:
  PortNames() { fs::create_directories(Config / "quorvane/ports"); }
  ScratchFolder Scratch{"names"};
  const fs::path& Config = Scratch.Folder();
  ScopedEnvironment ConfigHome{"XDG_CONFIG_HOME", Config.string()};
};

TEST_F(PortNames, ComNumbersMapToTheTtySConventionOrThePortsFolder) {
  // The ttyS number is one less than the COM number, so COM12 gives ttyS11.
  EXPECT_EQ(DeviceOfCommName("COM1:").Text, "/dev/ttyS0");
  EXPECT_EQ(DeviceOfCommName("\\\\.\\COM12").Text, "/dev/ttyS11");
  EXPECT_EQ(DeviceOfCommName("COM255:").Text, "/dev/ttyS254");
  EXPECT_EQ(DeviceOfCommName("com3:").Text, "/dev/ttyS2");
  // The answer is the link's own path, not its target, so the adapter need not exist.
  const fs::path link = Config / "quorvane/ports/com7";
  fs::create_symlink("/dev/serial/by-id/usb-FTDI_adapter-if00-port0", link);
  EXPECT_EQ(DeviceOfCommName("COM7:").Text, link.string());
  EXPECT_EQ(DeviceOfCommName("\\\\.\\COM7").Text, link.string());
  EXPECT_EQ(DeviceOfCommName("COM0:").Text, (Config / "quorvane/ports/com0").string())
      << "COM0 has no ttyS; only a link can name it";
}

TEST_F(PortNames, OtherNamesArePaths) {
  EXPECT_EQ(DeviceOfCommName("/dev/ttyUSB0").Text, "/dev/ttyUSB0");
  EXPECT_EQ(DeviceOfCommName("COM1").Text, "COM1");
  EXPECT_EQ(DeviceOfCommName("COMX:").Text, "COMX:");
  // COM255 still maps to a device, but 1234 is past what is taken for a COM number.
  EXPECT_EQ(DeviceOfCommName("COM1234:").Text, "COM1234:");
}

TEST_F(PortNames, DefaultFolderIsUnderHome) {
  // The fixture has pointed XDG_CONFIG_HOME at the scratch folder, so this must mask it before
  // HOME can decide.
  const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME");
  const ScopedEnvironment home("HOME", "/home/field");
  EXPECT_EQ(PortsFolder(), "/home/field/.config/quorvane/ports");
}

}  // namespace

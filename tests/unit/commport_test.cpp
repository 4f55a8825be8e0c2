#include "serial/commport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/comm_names.h"
#include "tests/support/fake_comm_device.h"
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
  EXPECT_EQ(CommDevicePath("COM1:"), "/dev/ttyS0");
  EXPECT_EQ(CommDevicePath("\\\\.\\COM12"), "/dev/ttyS11");
  EXPECT_EQ(CommDevicePath("COM255:"), "/dev/ttyS254");
  EXPECT_EQ(CommDevicePath("com3:"), "/dev/ttyS2");
  const fs::path link = Config / "quorvane/ports/com7";
  fs::create_symlink("/dev/serial/by-id/usb-FTDI_adapter-if00-port0", link);
  EXPECT_EQ(CommDevicePath("COM7:"), link.string());
  EXPECT_EQ(CommDevicePath("\\\\.\\COM7"), link.string());
  EXPECT_EQ(CommDevicePath("COM0:"), (Config / "quorvane/ports/com0").string())
      << "COM0 has no ttyS; only a link can name it";
}

TEST_F(PortNames, OtherNamesArePaths) {
  EXPECT_EQ(CommDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(CommDevicePath("COM1"), "COM1");
  EXPECT_EQ(CommDevicePath("COMX:"), "COMX:");
  EXPECT_EQ(CommDevicePath("COM1234:"), "COM1234:");
}

TEST_F(PortNames, DefaultFolderIsUnderHome) {
  const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME");
  const ScopedEnvironment home("HOME", "/home/field");
  EXPECT_EQ(PortsFolder(), "/home/field/.config/quorvane/ports");
}

class CommPortFake : public testing::Test {
 protected:
  ScopedEnvironment ConfigHome{"XDG_CONFIG_HOME", "/nonexistent-quorvane-test"};
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
};

TEST_F(CommPortFake, SecondNameIsTriedOnlyWhenTheFirstFails) {
  Devices.Add("/dev/ttyS4", Wire);
  COMMPORT port;
  EXPECT_EQ(port.OpenPort(5, 9600), 1);
  EXPECT_EQ(Devices.Opens["/dev/ttyS4"], 1);
  EXPECT_EQ(port.GetBaudRate(), 9600u);
  EXPECT_EQ(port.OpenPort(6, 9600), 0);
  EXPECT_EQ(Devices.Opens["/dev/ttyS5"], 2);
  EXPECT_EQ(port.IsOpen(), 0) << "the open port was closed before the new names were tried";
  EXPECT_EQ(Devices.LiveDevices, 0);
}

TEST_F(CommPortFake, SettingsThatDoNotTakeLeaveThePortClosed) {
  Devices.Add("/dev/ttyS0", Wire);
  Devices.RefuseSettings["/dev/ttyS0"] = true;
  COMMPORT port;
  EXPECT_EQ(port.OpenPort(1, 9600), 0);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(Devices.LiveDevices, 0);
}

TEST_F(CommPortFake, BaudRateIsKeptEvenWhenApplyingItFails) {
  Devices.Add("/dev/ttyS0", Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  EXPECT_EQ(port.SetBaudRate(19200), 1);
  EXPECT_EQ(Devices.Settings["/dev/ttyS0"].BaudRate, 19200u);
  EXPECT_EQ(Devices.Settings["/dev/ttyS0"].ByteSize, 8);
  Wire.HangUpAt(Time.Fake.Tick);
  EXPECT_EQ(port.SetBaudRate(38400), 0);
  EXPECT_EQ(port.GetBaudRate(), 38400u);
}

TEST_F(CommPortFake, DeviceLostBetweenStatusAndReadEndsTheReadAtOnce) {
  Devices.Add("/dev/ttyS0", Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  Wire.DeliverAfter(0, "queued bytes");
  Wire.LoseAfterNextStatus = true;
  const auto start = Time.Fake.Tick;
  ASSERT_GT(port.BytesAvailable(), 0) << "the driver reports the queue, then the device goes";
  char byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0);
  EXPECT_LT(Time.Fake.Tick - start, 1000u) << "a read must never wait for bytes that are gone";
  EXPECT_EQ(port.ConnectionLost(), 1);
}

TEST_F(CommPortFake, WaitingForInputHappensInTheDriverAndKeepsTheByte) {
  Devices.Add("/dev/ttyS0", Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  Wire.DeliverAfter(700, "z");
  const auto start = Time.Fake.Tick;
  int waits = 0;
  while (port.BytesAvailable() == 0 && waits < 100) {
    port.WaitForInput(2000);
    ++waits;
  }
  EXPECT_GE(Time.Fake.Tick - start, 700u);
  EXPECT_LE(Time.Fake.Tick - start, 703u) << "the wait ends a moment after the byte";
  EXPECT_LE(waits, 3) << "waits of up to a quarter second, not 1 ms polls";
  EXPECT_EQ(port.BytesAvailable(), 1) << "the byte that ended the wait is counted";
  char byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(port.BytesAvailable(), 0);
  COMMTIMEOUTS timeouts{};
  ASSERT_EQ(port.GetTimeouts(timeouts), 1);
  // Every read ends a moment after the last byte that came, or within a quarter second
  // without one.
  EXPECT_GE(timeouts.ReadIntervalTimeout, 1u);
  EXPECT_LE(timeouts.ReadIntervalTimeout, 5u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_GE(timeouts.ReadTotalTimeoutConstant, 1u);
  EXPECT_LE(timeouts.ReadTotalTimeoutConstant, 250u);
}

// As the reader takes a reply: a byte at a time, and a wait whenever none is reported.
TEST_F(CommPortFake, ReplyThatStreamsInIsTakenInRunsAndItsEndSeenSoon) {
  Devices.Add("/dev/ttyS0", Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  const std::string reply(100, 'r');
  Wire.DeliverAfter(50, reply, 1);
  const auto lastByteAt = Time.Fake.Tick + 50 + 99;
  Wire.DeliverAt(lastByteAt + 500, "next");
  std::string received;
  int waits = 0;
  std::uint32_t lastTakenAt = 0;
  while (received.size() < reply.size() + 4 && waits < 1000) {
    if (port.BytesAvailable() == 0) {
      port.WaitForInput(2000);
      ++waits;
      continue;
    }
    char byte = 0;
    ASSERT_EQ(port.Read(&byte, 1), 1);
    received.push_back(byte);
    if (received.size() == reply.size()) lastTakenAt = Time.Fake.Tick;
  }
  EXPECT_EQ(received, reply + "next");
  EXPECT_LE(waits, 10) << "a wait for a run of bytes, not for each";
  EXPECT_GE(lastTakenAt, lastByteAt);
  EXPECT_LE(lastTakenAt, lastByteAt + 3) << "the end of the run is seen within 3 ms";
  EXPECT_LE(Time.Fake.Tick, lastByteAt + 500 + 3) << "after a pause the driver wakes the wait";
}

TEST_F(CommPortFake, ClosedPortDoesNothingAndSaysZero) {
  COMMPORT port;
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(port.Write("x", 1), 0);
  char byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0);
  EXPECT_EQ(port.BytesAvailable(), 0);
  EXPECT_EQ(port.SetDtr(), 0);
  EXPECT_EQ(port.SetBaudRate(19200), 0);
  EXPECT_EQ(port.GetBaudRate(), 19200u);
  EXPECT_EQ(port.PurgeTransmit(), 0);
  COMMTIMEOUTS timeouts{};
  EXPECT_EQ(port.GetTimeouts(timeouts), 0);
  EXPECT_EQ(port.ConnectionLost(), 0);
  port.Close();
  port.Close();
}

TEST_F(CommPortFake, DestructionClosesTheDevice) {
  Devices.Add("/dev/ttyS0", Wire);
  {
    COMMPORT port;
    ASSERT_EQ(port.OpenPort(1, 9600), 1);
    EXPECT_EQ(Devices.LiveDevices, 1);
  }
  EXPECT_EQ(Devices.LiveDevices, 0);
}

TEST_F(CommPortFake, LostDeviceReadsAsNoBytesAndIsVisible) {
  Devices.Add("/dev/ttyS0", Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  Wire.DeliverAfter(0, "abc");
  EXPECT_EQ(port.BytesAvailable(), 3);
  EXPECT_EQ(port.ConnectionLost(), 0);
  Wire.HangUpAt(Time.Fake.Tick);
  EXPECT_EQ(port.BytesAvailable(), 0) << "never a stale count";
  EXPECT_EQ(port.ConnectionLost(), 1);
  port.Close();
  EXPECT_EQ(port.ConnectionLost(), 0);
}

TEST_F(CommPortFake, TimeoutsReachTheCaller) {
  Devices.Add("/dev/ttyS0", Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  EXPECT_EQ(port.SetTimeouts({MAXDWORD, 0, 0, 5, 500}), 1);
  COMMTIMEOUTS read{};
  EXPECT_EQ(port.GetTimeouts(read), 1);
  EXPECT_EQ(read.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(read.WriteTotalTimeoutConstant, 500u);
}

}  // namespace

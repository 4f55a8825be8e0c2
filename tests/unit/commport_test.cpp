// COMMPORT over a scripted device in simulated time, on every system: which names it opens,
// what it does with settings that do not take, a device that goes, waits in the driver.
#include "serial/commport.h"

#include <gtest/gtest.h>

#include <string>

#include "ports/resolved_device.h"
#include "serial/comm.h"
#include "tests/support/fake_comm_device.h"

namespace {

// The device a COM name stands for on this system: /dev/ttyS<n-1> on POSIX, the name on Windows.
std::string DeviceOf(const char* name) { return DeviceOfCommName(name).Text; }

// Runs COMMPORT on devices that are looked up by name in Devices. Each test makes its port as a
// local, so the port is destroyed, and its device closed, while Devices and Wire still exist.
class CommPortFake : public testing::Test {
 protected:
  // The key under which Devices keeps this port's opens, settings and refusals, such as /dev/ttyS0
  // on POSIX.
  const std::string Com1 = DeviceOf("COM1:");
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
};

TEST_F(CommPortFake, SecondNameIsTriedOnlyWhenTheFirstFails) {
  Devices.Add(DeviceOf("COM5:"), Wire);
  COMMPORT port;
  EXPECT_EQ(port.OpenPort(5, 9600), 1);
  EXPECT_EQ(Devices.Opens[DeviceOf("COM5:")], 1);
  // Where both names lead to one device, its single count of 1 already includes the first open.
  // Where they differ, the second name must have none.
  EXPECT_EQ(Devices.Opens[DeviceOf("\\\\.\\COM5")],
            DeviceOf("COM5:") == DeviceOf("\\\\.\\COM5") ? 1 : 0)
      << "the second name is not tried";
  EXPECT_EQ(port.GetBaudRate(), 9600u);
  EXPECT_EQ(port.OpenPort(6, 9600), 0);
  // Both names tried, once each (on POSIX both lead to /dev/ttyS5).
  const std::string first = DeviceOf("COM6:");
  const std::string second = DeviceOf("\\\\.\\COM6");
  // If both names lead to the same device, its one counter already holds both tries, and adding it
  // again would give 4.
  EXPECT_EQ(Devices.Opens[first] + (first == second ? 0 : Devices.Opens[second]), 2);
  EXPECT_EQ(port.IsOpen(), 0) << "the open port was closed before the new names were tried";
  EXPECT_EQ(Devices.LiveDevices, 0);
}

TEST_F(CommPortFake, SettingsThatDoNotTakeLeaveThePortClosed) {
  Devices.Add(Com1, Wire);
  // The device itself opens and only its settings are refused, so the port has to close it again.
  // LiveDevices at 0 shows that no handle is left behind.
  Devices.RefuseSettings[Com1] = true;
  COMMPORT port;
  EXPECT_EQ(port.OpenPort(1, 9600), 0);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(Devices.LiveDevices, 0);
  // By its one name: the failure is that device's, of its kind, not only its words.
  EXPECT_EQ(port.OpenDevice(Com1.c_str(), 9600), 0);
  EXPECT_EQ(port.OpenFailure().What, DeviceFailure::Kind::InvalidArgument)
      << port.OpenFailure().Words;
  Devices.RefuseSettings.erase(Com1);
  EXPECT_EQ(port.OpenDevice(Com1.c_str(), 9600), 1);
  // A successful open clears the failure kept from the one before.
  EXPECT_FALSE(port.OpenFailure().Failed());
}

TEST_F(CommPortFake, BaudRateIsKeptEvenWhenApplyingItFails) {
  Devices.Add(Com1, Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  EXPECT_EQ(port.SetBaudRate(19200), 1);
  EXPECT_EQ(Devices.Settings[Com1].BaudRate, 19200u);
  // Changing the rate must leave the rest of the line settings as they were.
  EXPECT_EQ(Devices.Settings[Com1].ByteSize, 8);
  // The device is gone from this tick on, so the next rate cannot be applied, yet the port still
  // reports it as its own.
  Wire.HangUpAt(Time.Fake.Tick);
  EXPECT_EQ(port.SetBaudRate(38400), 0);
  EXPECT_EQ(port.GetBaudRate(), 38400u);
}

TEST_F(CommPortFake, DeviceLostBetweenStatusAndReadEndsTheReadAtOnce) {
  Devices.Add(Com1, Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  Wire.DeliverAfter(0, "queued bytes");
  // Makes the loss fall between two calls: BytesAvailable still gets a count from the driver, and
  // the Read that relies on it finds no device.
  Wire.LoseAfterNextStatus = true;
  const auto start = Time.Fake.Tick;
  ASSERT_GT(port.BytesAvailable(), 0) << "the driver reports the queue, then the device goes";
  char byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0);
  EXPECT_LT(Time.Fake.Tick - start, 1000u) << "a read must never wait for bytes that are gone";
  EXPECT_EQ(port.ConnectionLost(), 1);
}

TEST_F(CommPortFake, WaitingForInputHappensInTheDriverAndKeepsTheByte) {
  Devices.Add(Com1, Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  Wire.DeliverAfter(700, "z");
  const auto start = Time.Fake.Tick;
  int waits = 0;
  // A wait may end without a byte before the 2000 ms asked for, because one read in the driver
  // lasts at most 250 ms. A byte at 700 therefore takes about three waits (250, 500, 700), and the
  // caller has to loop.
  while (port.BytesAvailable() == 0 && waits < 100) {
    port.WaitForInput(2000);
    ++waits;
  }
  EXPECT_GE(Time.Fake.Tick - start, 700u);
  EXPECT_LE(Time.Fake.Tick - start, 703u) << "the wait ends a moment after the byte";
  EXPECT_LE(waits, 3) << "waits of up to a quarter second, not 1 ms polls";
  // The wait ends by reading the byte from the driver, so the port must hold it, count it here and
  // hand it out in the next Read.
  EXPECT_EQ(port.BytesAvailable(), 1) << "the byte that ended the wait is counted";
  char byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(port.BytesAvailable(), 0);
  ChannelTimeouts timeouts{};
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
  Devices.Add(Com1, Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  const std::string reply(100, 'r');
  Wire.DeliverAfter(50, reply, 1);
  // The 100 bytes come 1 ms apart from 50 on, so the last is at 149 and "next" follows at 649.
  const auto lastByteAt = Time.Fake.Tick + 50 + 99;
  Wire.DeliverAt(lastByteAt + 500, "next");
  std::string received;
  int waits = 0;
  std::uint32_t lastTakenAt = 0;
  // The 4 is the length of "next". The limit on waits turns a reply that never completes into a
  // failure instead of an endless loop.
  while (received.size() < reply.size() + 4 && waits < 1000) {
    if (port.BytesAvailable() == 0) {
      port.WaitForInput(2000);
      ++waits;
      continue;
    }
    char byte = 0;
    ASSERT_EQ(port.Read(&byte, 1), 1);
    received.push_back(byte);
    // Notes when the hundredth byte was handed over, to be compared with the tick at which it
    // arrived.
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
  // Returns 0 because there is no device to set, but the rate is still kept, as the next check
  // shows.
  EXPECT_EQ(port.SetBaudRate(19200), 0);
  EXPECT_EQ(port.GetBaudRate(), 19200u);
  EXPECT_EQ(port.PurgeTransmit(), 0);
  ChannelTimeouts timeouts{};
  EXPECT_EQ(port.GetTimeouts(timeouts), 0);
  EXPECT_EQ(port.ConnectionLost(), 0);
  // Compared by address: a closed port answers with one shared object, so callers can use Side()
  // without asking first whether the port is open.
  EXPECT_EQ(&port.Side(), &NoDeviceSide()) << "no device's side while closed";
  EXPECT_EQ(port.Side().PausePassedMs(), 0);
  EXPECT_EQ(port.Side().LossWords(), "");
  // Closing a port that was never opened, and closing it twice, must do no harm.
  port.Close();
  port.Close();
}

TEST_F(CommPortFake, DestructionClosesTheDevice) {
  Devices.Add(Com1, Wire);
  {
    COMMPORT port;
    ASSERT_EQ(port.OpenPort(1, 9600), 1);
    EXPECT_EQ(Devices.LiveDevices, 1);
  }
  EXPECT_EQ(Devices.LiveDevices, 0);
}

TEST_F(CommPortFake, LostDeviceReadsAsNoBytesAndIsVisible) {
  Devices.Add(Com1, Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  Wire.DeliverAfter(0, "abc");
  EXPECT_EQ(port.BytesAvailable(), 3);
  EXPECT_EQ(port.ConnectionLost(), 0);
  // The three bytes were never read, yet they no longer count once the device has gone.
  Wire.HangUpAt(Time.Fake.Tick);
  EXPECT_EQ(port.BytesAvailable(), 0) << "never a stale count";
  EXPECT_EQ(port.ConnectionLost(), 1);
  // Closing also forgets the loss, so ConnectionLost speaks only of the device that is open now.
  port.Close();
  EXPECT_EQ(port.ConnectionLost(), 0);
}

TEST_F(CommPortFake, TimeoutsReachTheCaller) {
  Devices.Add(Com1, Wire);
  COMMPORT port;
  ASSERT_EQ(port.OpenPort(1, 9600), 1);
  // An open port already has time-outs of its own, with at most 5 ms between bytes, so reading
  // MAXDWORD back shows that the caller's values replaced them.
  EXPECT_EQ(port.SetTimeouts({comm::MAXDWORD, 0, 0, 5, 500}), 1);
  ChannelTimeouts read{};
  EXPECT_EQ(port.GetTimeouts(read), 1);
  EXPECT_EQ(read.ReadIntervalTimeout, comm::MAXDWORD);
  EXPECT_EQ(read.WriteTotalTimeoutConstant, 500u);
}

}  // namespace

// The opener's table: a name goes to the transport of its scheme, a serial device's name to the
// row without one; an address that is none, or a scheme without a transport, fails with words
// of its own. The handle table takes a failed open's failure, and a failed call's, from the
// device: its kind gives GetLastError's code, its words the text for people.
#include "devices/device_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/comm.h"
#include "tests/support/device_server_script.h"
#include "tests/support/fake_comm_device.h"

namespace {

// A transport that opens nothing and says which transport it was.
CommDeviceOpener Named(std::string which, std::vector<std::string>& opened) {
  return [which, &opened](const ResolvedDevice& device, DeviceFailure& failure) {
    opened.push_back(which + " " + device.Text);
    failure = {DeviceFailure::Kind::InUse, which + " is busy"};
    return std::unique_ptr<CommDevice>();
  };
}

TEST(DeviceOpener, ANameGoesToTheTransportOfItsScheme) {
  std::vector<std::string> opened;
  const device_server::ScopedTransports transports({{"", Named("serial", opened)},
                                                    {"rfc2217", Named("rfc2217", opened)},
                                                    {"tcp", Named("raw", opened)},
                                                    {"socket", Named("raw", opened)}});
  struct Case {
    const char* Name;
    const char* Transport;  // nothing: no transport is asked
    DeviceFailure::Kind Failure;
    const char* Words;
  };
  const std::vector<Case> cases = {
      {"/dev/ttyUSB0", "serial /dev/ttyUSB0", DeviceFailure::Kind::InUse, "serial is busy"},
      {"rfc2217://box:7001", "rfc2217 rfc2217://box:7001", DeviceFailure::Kind::InUse,
       "rfc2217 is busy"},
      {"tcp://box:4001", "raw tcp://box:4001", DeviceFailure::Kind::InUse, "raw is busy"},
      {"socket://box:4001", "raw socket://box:4001", DeviceFailure::Kind::InUse, "raw is busy"},
      {"telnet://box:23", nullptr, DeviceFailure::Kind::NotAnAddress,
       "not an address: 'telnet' is no scheme of a device server's address: "
       "rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw)"},
      {"tcp://box", nullptr, DeviceFailure::Kind::NotAnAddress,
       "not an address: the address has no :PORT (tcp://HOST:PORT)"},
      {"rfc2217:/box:7001", nullptr, DeviceFailure::Kind::NotAnAddress,
       "not an address: one slash after 'rfc2217:': did you mean rfc2217://box:7001?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    opened.clear();
    DeviceFailure failure;
    EXPECT_FALSE(OpenDevice(ResolvedDevice::Named(c.Name), failure));
    EXPECT_EQ(opened,
              c.Transport ? std::vector<std::string>{c.Transport} : std::vector<std::string>{});
    EXPECT_EQ(failure.What, c.Failure);
    EXPECT_EQ(failure.Words, c.Words);
  }
  // A table without a transport for the scheme opens nothing by it.
  const device_server::ScopedTransports serialOnly({{"", Named("serial", opened)}});
  opened.clear();
  DeviceFailure failure;
  EXPECT_FALSE(OpenDevice(ResolvedDevice::Named("rfc2217://box:7001"), failure));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(failure.What, DeviceFailure::Kind::NoDevice);
  EXPECT_EQ(failure.Words, "no transport here opens rfc2217:// addresses");
}

TEST(DeviceOpener, TheHandleTableTakesTheFailureFromTheDevice) {
  std::vector<std::string> opened;
  {
    const device_server::ScopedTransports transports({{"", Named("serial", opened)}});
    const comm::HANDLE handle = comm::CreateFileA("/dev/ttyUSB7", comm::GENERIC_READ, 0, nullptr,
                                                  comm::OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(handle, comm::INVALID_HANDLE_VALUE);
    EXPECT_EQ(comm::GetLastError(), comm::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(comm::LastCommFailure().What, DeviceFailure::Kind::InUse);
    EXPECT_EQ(comm::LastCommFailure().Words, "/dev/ttyUSB7: serial is busy");
  }
  // A device that fails a call: the call's failure is the device's, and the next call that
  // succeeds clears it.
  ScopedFakeClock time;
  ScriptedLine line{time.Fake};
  ScopedFakeDevices devices;
  devices.Add("/dev/ttyUSB8", line);
  devices.RefuseSettings["/dev/ttyUSB8"] = true;
  const comm::HANDLE handle = comm::CreateFileA("/dev/ttyUSB8", comm::GENERIC_READ, 0, nullptr,
                                                comm::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, comm::INVALID_HANDLE_VALUE);
  comm::DCB dcb{};
  EXPECT_EQ(comm::SetCommState(handle, &dcb), 0);
  EXPECT_EQ(comm::GetLastError(), comm::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(comm::LastCommFailure().What, DeviceFailure::Kind::InvalidArgument);
  EXPECT_EQ(comm::LastCommFailure().Words, "/dev/ttyUSB8: Invalid argument");
  EXPECT_EQ(comm::GetCommState(handle, &dcb), 1);
  EXPECT_EQ(comm::GetLastError(), 0u);
  EXPECT_FALSE(comm::LastCommFailure().Failed());
  EXPECT_EQ(comm::OpenedDevice(handle).Text, "/dev/ttyUSB8");
  EXPECT_EQ(comm::CloseHandle(handle), 1);
}

}  // namespace

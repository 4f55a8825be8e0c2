#include "ports/resolved_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "ports/network_address.h"

namespace {

// A name is resolved once: a device server's address (right or wrong, its slashes too) by its
// kind, anything else a serial device by its own name, a COM number only when given as one.
TEST(ResolvedDevice, ANameOrANumberIsResolvedOnce) {
  using Kind = ResolvedDevice::Kind;
  struct Case {
    const char* Name;
    Kind What;
    const char* Scheme;
  };
  for (const Case& c : std::vector<Case>{
           {"rfc2217://box:7001", Kind::Rfc2217, "rfc2217"},
           {"tcp://[::1]:4001", Kind::RawTcp, "tcp"},
           {"socket://box:23/", Kind::RawTcp, "socket"},
           {"telnet://box:23", Kind::NotAnAddress, ""},
           {"rfc2217://box", Kind::NotAnAddress, ""},
           {"tcp://box:4001?timeout=3", Kind::NotAnAddress, ""},
           // Meant as an address: not a serial device named "rfc2217:" in a folder.
           {"rfc2217:/box:7001", Kind::NotAnAddress, ""},
           {"/dev/ttyUSB0", Kind::SerialPath, ""},
           {"COM3:", Kind::SerialPath, ""},
           {"\\\\.\\COM12", Kind::SerialPath, ""},
       }) {
    SCOPED_TRACE(c.Name);
    const ResolvedDevice device = ResolvedDevice::Named(c.Name);
    EXPECT_EQ(device.What, c.What);
    EXPECT_EQ(device.Text, c.Name);
    EXPECT_EQ(device.Scheme(), c.Scheme);
    EXPECT_EQ(device.IsDeviceServer(), c.What != Kind::SerialPath);
    EXPECT_EQ(device.Problem.empty(), c.What != Kind::NotAnAddress);
    if (c.What == Kind::RawTcp) {
      EXPECT_EQ(device.Address.What, NetworkAddress::Kind::Raw);
    }
  }
  const ResolvedDevice com = ResolvedDevice::OfComNumber(12);
  EXPECT_EQ(com.What, Kind::ComNumber);
  EXPECT_EQ(com.ComNumber, 12);
  EXPECT_EQ(com.Text, "COM12");
  EXPECT_FALSE(com.IsDeviceServer());
  EXPECT_EQ(DeviceBehind(ResolvedDevice::Named("/dev/ttyUSB0")).Text, "/dev/ttyUSB0");
}

}  // namespace

// The address forms of device servers, and the device a name or a COM number resolves to.
#include "ports/network_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/resolved_device.h"

namespace {

struct AddressCase {
  const char* Name;
  bool Parses;
  NetworkAddress::Kind What;
  const char* Host;
  unsigned Port;
};

TEST(NetworkAddress, FormsAndMistakes) {
  using Kind = NetworkAddress::Kind;
  const std::vector<AddressCase> cases = {
      {"rfc2217://logger-7.site.example:7001", true, Kind::Rfc2217, "logger-7.site.example", 7001},
      {"tcp://192.0.2.10:4001", true, Kind::Raw, "192.0.2.10", 4001},
      {"socket://box:23/", true, Kind::Raw, "box", 23},
      {"rfc2217://[::1]:7001", true, Kind::Rfc2217, "::1", 7001},
      {"rfc2217://[fe80::1%eth0]:65535", true, Kind::Rfc2217, "fe80::1%eth0", 65535},
      {"rfc2217://host", false, Kind::Rfc2217, "", 0},
      {"rfc2217://host:0", false, Kind::Rfc2217, "", 0},
      {"rfc2217://host:65536", false, Kind::Rfc2217, "", 0},
      {"rfc2217://host:70a", false, Kind::Rfc2217, "", 0},
      {"rfc2217://::1:7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://[::1]7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://[not-v6]:7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://:7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://-host:7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://a b:7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://$(reboot):7001", false, Kind::Rfc2217, "", 0},
      {"rfc2217://user@host:7001", false, Kind::Rfc2217, "", 0},
      {"telnet://host:23", false, Kind::Rfc2217, "", 0},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(LooksLikeNetworkAddress(c.Name));
    std::string error;
    const auto address = ParseNetworkAddress(c.Name, error);
    ASSERT_EQ(address.has_value(), c.Parses) << error;
    if (!c.Parses) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(address->What, c.What);
    EXPECT_EQ(address->Scheme, std::string(c.Name).substr(0, std::string(c.Name).find(':')));
    EXPECT_EQ(address->Host, c.Host);
    EXPECT_EQ(address->Port, c.Port);
    EXPECT_EQ(address->Text, c.Name);
  }
  for (const char* name : {"/dev/ttyUSB0", "COM3", "\\\\.\\COM12", "://x:1", "logger:7001"}) {
    EXPECT_FALSE(LooksLikeNetworkAddress(name)) << name;
  }
}

// The words for a malformed address say what is wrong with it.
TEST(NetworkAddress, TheWordsForAMistakeNameIt) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"tcp://u:p@host:1", "a user name or password has no place in the address"},
      {"rfc2217://user@[::1]:7001", "a user name or password has no place in the address"},
      {"rfc2217://::1:7001", "an IPv6 address is written in brackets"},
      {"tcp://host", "the address has no :PORT"},
  };
  for (const auto& [name, words] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(ParseNetworkAddress(name, error));
    EXPECT_EQ(error.rfind(words, 0), 0u) << error;
  }
}

// A name is resolved once: a device server's address (right or wrong) by its kind, anything
// else a serial device by its own name, a COM number only when given as one.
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
           {"/dev/ttyUSB0", Kind::SerialPath, ""},
           {"COM3:", Kind::SerialPath, ""},
           {"\\\\.\\COM12", Kind::SerialPath, ""},
       }) {
    SCOPED_TRACE(c.Name);
    const ResolvedDevice device = ResolvedDevice::Named(c.Name);
    EXPECT_EQ(device.What, c.What);
    EXPECT_EQ(device.Text, c.Name);
    EXPECT_EQ(device.Scheme(), c.Scheme);
    EXPECT_EQ(device.IsDeviceServer(), LooksLikeNetworkAddress(c.Name));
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

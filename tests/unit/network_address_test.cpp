// The address forms of device servers.
#include "ports/network_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table. `Name` is both the input and the trace label. In a row with `Parses`
// false, the loop moves on before it compares `What`, `Host` and `Port`, so those values are
// placeholders.
struct AddressCase {
  const char* Name;
  bool Parses;
  NetworkAddress::Kind What;
  // The host as it comes out of the parser, without the brackets of an IPv6 literal but with its
  // zone: `[fe80::1%eth0]` gives `fe80::1%eth0`.
  const char* Host;
  unsigned Port;
};

TEST(NetworkAddress, FormsAndMistakes) {
  using Kind = NetworkAddress::Kind;
  // The port rows sit on the limits: 65535 parses, while 0 and 65536 do not.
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
    // A fatal check, since the lines after it dereference `address` wherever the row says it
    // parses.
    ASSERT_EQ(address.has_value(), c.Parses) << error;
    if (!c.Parses) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(address->What, c.What);
    // The first colon ends the scheme even where the host has colons of its own. `tcp` and
    // `socket` share the kind `Raw`, so only this comparison tells them apart.
    EXPECT_EQ(address->Scheme, std::string(c.Name).substr(0, std::string(c.Name).find(':')));
    EXPECT_EQ(address->Host, c.Host);
    EXPECT_EQ(address->Port, c.Port);
    EXPECT_EQ(address->Text, c.Name);
  }
  // `logger:7001` has a host and a port but no `://`, and `://x:1` has nothing before it.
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
      {"tcp://host", "the address has no :PORT (tcp://HOST:PORT)"},
      {"telnet://host:1",
       "'telnet' is no scheme of a device server's address: rfc2217://HOST:PORT (RFC 2217) or "
       "tcp://HOST:PORT (raw)"},
      // The meaning is clear: said with what was meant.
      {"RFC2217://host:1",
       "'RFC2217' is no scheme of a device server's address: "
       "rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw); did you "
       "mean rfc2217://host:1?"},
      {"tcp://host:1?timeout=3",
       "the address takes no options ('?timeout=3'): it is tcp://HOST:PORT alone; did you mean "
       "tcp://host:1?"},
      {"rfc2217://host:7001?ign_set_control#x",
       "the address takes no options ('?ign_set_control#x'): it is rfc2217://HOST:PORT alone; "
       "did you mean rfc2217://host:7001?"},
      {"tcp://host?x", "the address takes no options ('?x'): it is tcp://HOST:PORT alone"},
  };
  for (const auto& [name, words] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(ParseNetworkAddress(name, error));
    // `rfind` from position 0 can match only at the start, so `words` is a required beginning and
    // the error may go on after it.
    EXPECT_EQ(error.rfind(words, 0), 0u) << error;
  }
  std::string error;
  EXPECT_FALSE(ParseNetworkAddress("tcp://host?x", error));
  EXPECT_EQ(error.find("did you mean"), std::string::npos) << "nothing clear is meant: " << error;
}

// A scheme of ours with its slashes wrong: what was meant, where the rest is an address.
TEST(NetworkAddress, AnAddressWithItsSlashesWrongSaysWhatWasMeant) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"rfc2217:/h:1", "one slash after 'rfc2217:': did you mean rfc2217://h:1?"},
      {"tcp:box:4001", "no slashes after 'tcp:': did you mean tcp://box:4001?"},
      {"Socket:/box:4001", "one slash after 'Socket:': did you mean socket://box:4001?"},
      {"listen:/:7000", "one slash after 'listen:': did you mean listen://:7000?"},
      {"rfc2217:/h",
       "one slash after 'rfc2217:': an address is rfc2217://HOST:PORT (RFC 2217) "
       "or tcp://HOST:PORT (raw)"},
  };
  for (const auto& [name, words] : cases) {
    SCOPED_TRACE(name);
    // The fallback text equals no row's words, so an empty result fails as a readable mismatch.
    EXPECT_EQ(MisspelledAddress(name).value_or("(nothing)"), words);
  }
  // Names of devices and files, and schemes that are not ours, are no misspelled address.
  for (const char* name : {"/dev/ttyUSB0", "COM3:", "\\\\.\\COM12", "C:/reports/r.txt",
                           "rfc2217://h:1", "rfc2217:", "telnet:/h:1", "logger:7001"}) {
    // `C:/reports/r.txt` has the shape of one slash after a scheme, so the slashes alone must not
    // decide.
    EXPECT_FALSE(MisspelledAddress(name)) << name;
  }
}

}  // namespace

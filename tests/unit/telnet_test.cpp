// The address forms of device servers and the Telnet stream of RFC 2217, on their own.
#include "devices/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/network_address.h"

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

using telnet::Event;

std::string Bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (const unsigned v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

struct Decoded {
  std::string Data;
  std::vector<Event> Events;
};

Decoded DecodeInPieces(const std::string& stream, std::size_t cut) {
  telnet::Decoder decoder;
  Decoded out;
  decoder.Feed(std::string_view(stream).substr(0, cut), out.Data, out.Events);
  decoder.Feed(std::string_view(stream).substr(cut), out.Data, out.Events);
  return out;
}

bool operator==(const Event& a, const Event& b) {
  return a.What == b.What && a.Option == b.Option && a.Payload == b.Payload && a.Cut == b.Cut;
}

// A stream that holds every kind of command, data 0xFF among them, decodes the same however it
// is cut in two: a command split over two reads is parsed whole.
TEST(TelnetDecoder, AStreamCutAnywhereDecodesTheSame) {
  using namespace telnet;
  const std::string stream = "PDAC\r\n" + Bytes({IAC, IAC}) + "x" + Negotiation(WILL, BINARY) +
                             Negotiation(DO, COM_PORT_OPTION) +
                             ComPortRequest(kServerAnswer + SET_BAUDRATE, FourBytes(0xFF00FF)) +
                             Bytes({IAC, 241}) + Negotiation(DONT, ECHO_OPTION) + "\xFE\xFB" +
                             Bytes({IAC, IAC, IAC, IAC}) + "end";
  const Decoded whole = DecodeInPieces(stream, stream.size());
  EXPECT_EQ(whole.Data,
            "PDAC\r\n\xFFx\xFE\xFB\xFF\xFF"
            "end");
  const std::vector<Event> expected = {
      {Event::Kind::Will, BINARY, {}, false},
      {Event::Kind::Do, COM_PORT_OPTION, {}, false},
      {Event::Kind::Subnegotiation, COM_PORT_OPTION, Bytes({101, 0, 0xFF, 0, 0xFF}), false},
      {Event::Kind::Command, 241, {}, false},
      {Event::Kind::Dont, ECHO_OPTION, {}, false},
  };
  ASSERT_EQ(whole.Events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(whole.Events[i] == expected[i]);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    const Decoded pieces = DecodeInPieces(stream, cut);
    EXPECT_EQ(pieces.Data, whole.Data) << "cut at " << cut;
    ASSERT_EQ(pieces.Events.size(), expected.size()) << "cut at " << cut;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(pieces.Events[i] == expected[i]) << "cut at " << cut << ", event " << i;
    }
  }
  // One byte at a time.
  telnet::Decoder decoder;
  Decoded single;
  for (const char c : stream) decoder.Feed(std::string_view(&c, 1), single.Data, single.Events);
  EXPECT_EQ(single.Data, whole.Data);
  EXPECT_EQ(single.Events.size(), expected.size());
}

TEST(TelnetDecoder, AnEndlessSubnegotiationKeepsNoMoreThanItsLimit) {
  using namespace telnet;
  telnet::Decoder decoder;
  std::string data;
  std::vector<Event> events;
  decoder.Feed(Bytes({IAC, SB, COM_PORT_OPTION}), data, events);
  const std::string flood(1 << 20, 'z');
  for (int i = 0; i < 8; ++i) decoder.Feed(flood, data, events);
  EXPECT_TRUE(data.empty()) << "a subnegotiation's bytes are no data";
  EXPECT_TRUE(events.empty());
  decoder.Feed(Bytes({IAC, SE}) + "after", data, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].Cut);
  EXPECT_EQ(events[0].Payload.size(), kLongestSubnegotiation);
  EXPECT_EQ(data, "after");
  EXPECT_GT(decoder.CommandBytes(), 8u << 20);
}

TEST(TelnetEncoding, DataAndRequestsDoubleEveryIac) {
  using namespace telnet;
  EXPECT_EQ(Escaped(Bytes({'a', 0xFF, 0xFF, 'b'})), Bytes({'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'}));
  EXPECT_EQ(ComPortRequest(SET_BAUDRATE, FourBytes(9600)),
            Bytes({IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE}));
  EXPECT_EQ(ComPortRequest(SET_BAUDRATE, FourBytes(0xFF)),
            Bytes({IAC, SB, 44, 1, 0, 0, 0, 0xFF, 0xFF, IAC, SE}));
  EXPECT_EQ(ValueOfFourBytes(FourBytes(19200)), 19200u);
  EXPECT_EQ(ValueOfFourBytes("abc"), 0u);
}

}  // namespace

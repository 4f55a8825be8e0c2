// The Telnet stream of RFC 2217 on its own: the decoder however the stream is cut, a
// subnegotiation without end, and the encoding of data and requests.
#include "devices/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telnet::Event;

// Takes numbers so that 0x00 and 0xFF can be written like other bytes; a string literal would end
// at the first zero.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (const unsigned v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

struct Decoded {
  std::string Data;
  std::vector<Event> Events;
};

// Both pieces go through one decoder, which must carry a half-read command from the first Feed to
// the second. A cut at 0 or at the end makes one piece empty.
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
  // The baud rate 0xFF00FF becomes the bytes 00 FF 00 FF, and each FF is doubled on the wire, so
  // some cuts fall between the two halves of a doubled byte inside a subnegotiation.
  const std::string stream = "PDAC\r\n" + Bytes({IAC, IAC}) + "x" + Negotiation(WILL, BINARY) +
                             Negotiation(DO, COM_PORT_OPTION) +
                             ComPortRequest(kServerAnswer + SET_BAUDRATE, FourBytes(0xFF00FF)) +
                             Bytes({IAC, 241}) + Negotiation(DONT, ECHO_OPTION) + "\xFE\xFB" +
                             Bytes({IAC, IAC, IAC, IAC}) + "end";
  const Decoded whole = DecodeInPieces(stream, stream.size());
  // The literal is split because "\xFFe" would read the e as one more hex digit.
  EXPECT_EQ(whole.Data,
            "PDAC\r\n\xFFx\xFE\xFB\xFF\xFF"
            "end");
  // The payload is the code 101, which is 100 for a server's answer plus 1 for the baud rate, and
  // then the four bytes with the doubling undone.
  const std::vector<Event> expected = {
      {Event::Kind::Will, BINARY, {}, false},
      {Event::Kind::Do, COM_PORT_OPTION, {}, false},
      {Event::Kind::Subnegotiation, COM_PORT_OPTION, Bytes({101, 0, 0xFF, 0, 0xFF}), false},
      {Event::Kind::Command, 241, {}, false},
      {Event::Kind::Dont, ECHO_OPTION, {}, false},
  };
  ASSERT_EQ(whole.Events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(whole.Events[i] == expected[i]);
  // Runs up to and including the stream's size, so every position is tried.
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
  // Eight feeds of 1 MiB with no end mark: the decoder has to drop what exceeds its limit as it
  // goes, not when the end arrives.
  for (int i = 0; i < 8; ++i) decoder.Feed(flood, data, events);
  EXPECT_TRUE(data.empty()) << "a subnegotiation's bytes are no data";
  EXPECT_TRUE(events.empty());
  decoder.Feed(Bytes({IAC, SE}) + "after", data, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].Cut);
  EXPECT_EQ(events[0].Payload.size(), kLongestSubnegotiation);
  EXPECT_EQ(data, "after");
  // The count includes the dropped bytes, so it passes 8 MiB although the payload stops at the
  // limit.
  EXPECT_GT(decoder.CommandBytes(), 8u << 20);
}

TEST(TelnetEncoding, DataAndRequestsDoubleEveryIac) {
  using namespace telnet;
  EXPECT_EQ(Escaped(Bytes({'a', 0xFF, 0xFF, 'b'})), Bytes({'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'}));
  // 9600 is 0x2580, sent with the highest byte first as 0, 0, 0x25, 0x80.
  EXPECT_EQ(ComPortRequest(SET_BAUDRATE, FourBytes(9600)),
            Bytes({IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE}));
  EXPECT_EQ(ComPortRequest(SET_BAUDRATE, FourBytes(0xFF)),
            Bytes({IAC, SB, 44, 1, 0, 0, 0, 0xFF, 0xFF, IAC, SE}));
  EXPECT_EQ(ValueOfFourBytes(FourBytes(19200)), 19200u);
  // Anything but four bytes gives 0.
  EXPECT_EQ(ValueOfFourBytes("abc"), 0u);
}

}  // namespace

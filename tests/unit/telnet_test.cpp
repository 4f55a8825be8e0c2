// The Telnet stream of RFC 2217 on its own: the decoder however the stream is cut, a
// subnegotiation without end, the encoding of data and requests, and the option table's
// answers to each negotiation in each state.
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

// Every verb the server can send, for an option of each kind, in each state RFC 1143 knows:
// the bytes the client answers with and the state it is in after. "us" is the client's side of
// the option (DO and DONT received), "him" the server's (WILL and WONT received).
TEST(TelnetOptions, EachNegotiationInEachStateIsAnsweredAsRfc1143Says) {
  using namespace telnet;
  using Kind = Event::Kind;
  using enum OptionState;
  struct Case {
    const char* Name;
    Kind Verb;
    unsigned char Option;
    OptionSide Before;  // of the side the verb is about
    std::string Sent;
    OptionSide After;
  };
  constexpr bool queued = true, accepted = true, saidNo = true;
  const std::vector<Case> cases = {
      // Asked on.
      {"accepted, off",
       Kind::Will,
       BINARY,
       {No, false, accepted},
       Negotiation(DO, BINARY),
       {Yes, false, accepted}},
      {"accepted, off (us)",
       Kind::Do,
       SUPPRESS_GO_AHEAD,
       {No, false, accepted},
       Negotiation(WILL, SUPPRESS_GO_AHEAD),
       {Yes, false, accepted}},
      {"not accepted, off",
       Kind::Will,
       ECHO_OPTION,
       {No},
       Negotiation(DONT, ECHO_OPTION),
       {No, false, false, saidNo}},
      {"not accepted, off (us)",
       Kind::Do,
       TIMING_MARK,
       {No},
       Negotiation(WONT, TIMING_MARK),
       {No, false, false, saidNo}},
      {"not accepted, refused already",
       Kind::Will,
       ECHO_OPTION,
       {No, false, false, saidNo},
       "",
       {No, false, false, saidNo}},
      {"a request again once refused",
       Kind::Do,
       COM_PORT_OPTION,
       {No, false, false, saidNo},
       "",
       {No, false, false, saidNo}},
      {"on already", Kind::Will, BINARY, {Yes, false, accepted}, "", {Yes, false, accepted}},
      {"the answer to our request", Kind::Do, COM_PORT_OPTION, {WantYes}, "", {Yes}},
      {"the answer to our request, off queued",
       Kind::Will,
       BINARY,
       {WantYes, queued},
       Negotiation(DONT, BINARY),
       {WantNo, false, false, saidNo}},
      {"our refusal answered by on", Kind::Will, BINARY, {WantNo}, "", {No}},
      {"our refusal answered by on, on queued", Kind::Do, BINARY, {WantNo, queued}, "", {Yes}},
      // Asked off.
      {"on",
       Kind::Wont,
       BINARY,
       {Yes, false, accepted},
       Negotiation(DONT, BINARY),
       {No, false, accepted, saidNo}},
      {"on (us)",
       Kind::Dont,
       COM_PORT_OPTION,
       {Yes},
       Negotiation(WONT, COM_PORT_OPTION),
       {No, false, false, saidNo}},
      {"off already", Kind::Wont, ECHO_OPTION, {No}, "", {No}},
      {"off already (us)", Kind::Dont, BINARY, {No, false, accepted}, "", {No, false, accepted}},
      // The refusal of our own request is acknowledged, as RFC 854's servers expect.
      {"our request refused",
       Kind::Dont,
       COM_PORT_OPTION,
       {WantYes},
       Negotiation(WONT, COM_PORT_OPTION),
       {No, false, false, saidNo}},
      {"our request refused (him)",
       Kind::Wont,
       BINARY,
       {WantYes, false, accepted},
       Negotiation(DONT, BINARY),
       {No, false, accepted, saidNo}},
      {"our request refused, off queued", Kind::Wont, BINARY, {WantYes, queued}, "", {No}},
      {"the answer to our refusal", Kind::Dont, BINARY, {WantNo}, "", {No}},
      {"the answer to our refusal, on queued",
       Kind::Wont,
       SUPPRESS_GO_AHEAD,
       {WantNo, queued},
       Negotiation(DO, SUPPRESS_GO_AHEAD),
       {WantYes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool us = c.Verb == Kind::Do || c.Verb == Kind::Dont;
    OptionTable table;
    (us ? table[c.Option].Us : table[c.Option].Him) = c.Before;
    EXPECT_EQ(table.Received(c.Verb, c.Option), c.Sent);
    const OptionSide& after = us ? table[c.Option].Us : table[c.Option].Him;
    EXPECT_EQ(after.State, c.After.State);
    EXPECT_EQ(after.Opposite, c.After.Opposite);
    EXPECT_EQ(after.Accepts, c.After.Accepts);
    EXPECT_EQ(after.SaidNo, c.After.SaidNo);
    const OptionSide& other = us ? table[c.Option].Him : table[c.Option].Us;
    EXPECT_EQ(other.State, No) << "the other side of the option is its own";
  }
}

// The client's own requests: asked once, a change of mind while the answer is awaited queued.
TEST(TelnetOptions, ARequestIsSentOnceAndAChangeOfMindWaitsForItsAnswer) {
  using namespace telnet;
  OptionTable table;
  EXPECT_EQ(table.Ask(Side::Us, COM_PORT_OPTION, true), Negotiation(WILL, COM_PORT_OPTION));
  EXPECT_EQ(table.Ask(Side::Us, COM_PORT_OPTION, true), "") << "asked already";
  EXPECT_EQ(table.Ask(Side::Us, COM_PORT_OPTION, false), "") << "off waits for the answer";
  EXPECT_TRUE(table[COM_PORT_OPTION].Us.Opposite);
  EXPECT_EQ(table.Received(Event::Kind::Do, COM_PORT_OPTION), Negotiation(WONT, COM_PORT_OPTION));
  EXPECT_EQ(table.Received(Event::Kind::Dont, COM_PORT_OPTION), "");
  EXPECT_FALSE(table.Enabled(Side::Us, COM_PORT_OPTION));

  EXPECT_EQ(table.Ask(Side::Him, BINARY, true), Negotiation(DO, BINARY));
  EXPECT_EQ(table.Ask(Side::Him, BINARY, false), "");
  EXPECT_EQ(table.Ask(Side::Him, BINARY, true), "") << "the change of mind taken back";
  EXPECT_EQ(table.Received(Event::Kind::Will, BINARY), "");
  EXPECT_TRUE(table.Enabled(Side::Him, BINARY));
  EXPECT_EQ(table.Ask(Side::Him, BINARY, true), "") << "on already";
  EXPECT_EQ(table.Ask(Side::Him, BINARY, false), Negotiation(DONT, BINARY));
  EXPECT_EQ(table.Received(Event::Kind::Wont, BINARY), "");
  EXPECT_FALSE(table.Enabled(Side::Him, BINARY));
}

// Two parties that answer every negotiation they hear, each with its own option table: however
// they start, and even when one of them asks for everything again after each answer, the
// exchange ends, and both agree on every option.
TEST(TelnetOptions, TwoPartiesThatAnswerEachOtherEndTheirExchange) {
  using namespace telnet;
  struct Party {
    OptionTable Table;
    Decoder Reader;
    // Answers whatever it hears with WILL, of that option and of one the client refuses: a
    // server that answers WILL with WILL for ever.
    bool Insists = false;
    std::string Hear(const std::string& bytes) {
      std::string data, answers;
      std::vector<Event> events;
      Reader.Feed(bytes, data, events);
      for (const Event& event : events) {
        answers += Table.Received(event.What, event.Option);
        if (Insists) answers += Negotiation(WILL, event.Option) + Negotiation(WILL, ECHO_OPTION);
      }
      return answers;
    }
  };
  for (const bool insists : {false, true}) {
    SCOPED_TRACE(insists ? "a server that insists" : "a server that keeps to the rules");
    Party client, server;
    server.Insists = insists;
    for (const Side side : {Side::Us, Side::Him}) {
      client.Table.Accept(side, BINARY);
      server.Table.Accept(side, BINARY);
      server.Table.Accept(side, SUPPRESS_GO_AHEAD);
    }
    std::string toServer = client.Table.Ask(Side::Us, BINARY, true) +
                           client.Table.Ask(Side::Him, BINARY, true) +
                           client.Table.Ask(Side::Him, SUPPRESS_GO_AHEAD, true) +
                           client.Table.Ask(Side::Us, ECHO_OPTION, true);
    std::string toClient = server.Table.Ask(Side::Us, ECHO_OPTION, true) +
                           server.Table.Ask(Side::Him, BINARY, true) +
                           server.Table.Ask(Side::Us, SUPPRESS_GO_AHEAD, true);
    std::size_t clientSent = toServer.size();
    int rounds = 0;
    // A loop makes the insisting server's answers grow: it ends the exchange, failed, early.
    while ((!toServer.empty() || !toClient.empty()) && rounds < 100 && toClient.size() < 4096) {
      const std::string fromServer = server.Hear(toServer);
      toServer = client.Hear(toClient);
      toClient = fromServer;
      clientSent += toServer.size();
      ++rounds;
    }
    EXPECT_LT(rounds, 10) << "the exchange ends";
    EXPECT_LE(clientSent, 3u * 8) << "no more than a few answers from the client";
    EXPECT_TRUE(client.Table.Enabled(Side::Us, BINARY));
    EXPECT_TRUE(client.Table.Enabled(Side::Him, BINARY));
    EXPECT_TRUE(client.Table.Enabled(Side::Him, SUPPRESS_GO_AHEAD));
    EXPECT_FALSE(client.Table.Enabled(Side::Us, ECHO_OPTION)) << "the server does not accept it";
    EXPECT_FALSE(client.Table.Enabled(Side::Him, ECHO_OPTION));
    if (!insists) {
      EXPECT_FALSE(server.Table.Enabled(Side::Us, ECHO_OPTION));
      EXPECT_TRUE(server.Table.Enabled(Side::Us, BINARY));
    }
  }
}

// The words of a trace: each command by its name, one without a name by its number.
TEST(TelnetWords, EachCommandIsDescribedByItsName) {
  using namespace telnet;
  using Kind = Event::Kind;
  const std::vector<std::pair<Event, std::string>> cases = {
      {{Kind::Will, BINARY, {}, false}, "WILL BINARY"},
      {{Kind::Dont, 200, {}, false}, "DONT option 200"},
      {{Kind::Command, NOP, {}, false}, "NOP"},
      {{Kind::Command, ARE_YOU_THERE, {}, false}, "ARE-YOU-THERE"},
      {{Kind::Command, GO_AHEAD, {}, false}, "GO-AHEAD"},
      {{Kind::Command, 239, {}, false}, "command 239"},
      {{Kind::Subnegotiation, COM_PORT_OPTION, Bytes({SET_CONTROL, 8}), false},
       "SB COM-PORT-OPTION SET-CONTROL 8"},
      {{Kind::Subnegotiation, COM_PORT_OPTION, Bytes({kServerAnswer + 13}), true},
       "SB COM-PORT-OPTION command 13 answer, cut"},
  };
  for (const auto& [event, words] : cases) EXPECT_EQ(Described(event), words);
}

}  // namespace

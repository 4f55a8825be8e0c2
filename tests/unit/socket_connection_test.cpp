// A connection's bytes over a scripted socket in simulated time: a send gives up when the server
// takes nothing for 3 s in all, a receive takes at most its limit and says how the server ended,
// and the wait for an acknowledgement ends when nothing is in flight, at its limit, or at once
// (after the margin) where the system does not tell.
#include "devices/socket_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_clock.h"

namespace {

using Io = ConnectionSocket::Io;

struct Step {
  Step(Io what, std::size_t count = 0, std::string words = {})
      : What(what), Count(count), Words(std::move(words)) {}
  Io What;
  std::size_t Count;  // bytes taken (a send) or given (a receive)
  std::string Words;
};

class ScriptedSocket final : public ConnectionSocket {
 public:
  explicit ScriptedSocket(FakeClock& clock) : Clock(clock) {}

  Io Send(std::string_view bytes, std::size_t& count, std::string& words) override {
    if (Sends.empty()) return Io::WouldBlock;
    const Step step = Sends.front();
    Sends.pop_front();
    count = std::min(step.Count, bytes.size());
    if (step.What == Io::Done) Sent.append(bytes.substr(0, count));
    words = step.Words;
    return step.What;
  }
  Io Receive(char* into, std::size_t size, std::size_t& count, std::string& words) override {
    if (Receives.empty()) return Io::WouldBlock;
    const Step step = Receives.front();
    Receives.pop_front();
    count = std::min(step.Count, size);
    std::fill(into, into + count, 'x');
    words = step.Words;
    return step.What;
  }
  bool WaitUntilWritable(std::uint32_t ms) override {
    WritableWaits.push_back(ms);
    if (WritableAfterMs && *WritableAfterMs <= ms) {
      Clock.Advance(*WritableAfterMs);
      return true;
    }
    Clock.Advance(ms);
    return false;
  }
  void WaitUntilReadable(std::uint32_t ms) override { Clock.Advance(ms); }
  bool Unacknowledged(std::size_t& count) override {
    if (!InFlightUntil) return false;
    count = Clock.TickCount() < *InFlightUntil ? 1 : 0;
    return true;
  }

  FakeClock& Clock;
  std::deque<Step> Sends;
  std::deque<Step> Receives;
  std::optional<std::uint32_t> WritableAfterMs;
  std::optional<std::uint32_t> InFlightUntil;  // none: the system does not tell
  std::string Sent;
  std::vector<std::uint32_t> WritableWaits;
};

struct Connection {
  explicit Connection(FakeClock& clock, std::uint32_t marginMs = 0) {
    auto owned = std::make_unique<ScriptedSocket>(clock);
    Socket = owned.get();
    Net = std::make_unique<SocketConnection>(std::move(owned), marginMs);
  }
  ScriptedSocket* Socket;
  std::unique_ptr<SocketConnection> Net;
};

TEST(SocketConnectionTest, SendWaitsForTheServerToTakeEveryByte) {
  ScopedFakeClock clock;
  Connection c(clock.Fake);
  c.Socket->Sends = {{Io::Done, 2}, {Io::WouldBlock}, {Io::Done, 10}};
  c.Socket->WritableAfterMs = 500;
  std::string reason;
  EXPECT_TRUE(c.Net->Send("abcdef", reason)) << reason;
  EXPECT_EQ(c.Socket->Sent, "abcdef");
  EXPECT_EQ(clock.Fake.Tick, 1'500u);
}

TEST(SocketConnectionTest, ASendTheServerTakesNothingOfForThreeSecondsInAllFails) {
  ScopedFakeClock clock;
  Connection c(clock.Fake);
  // The server takes a byte after 2 s, then nothing: the limit counts from the send's start.
  c.Socket->Sends = {{Io::WouldBlock}, {Io::Done, 1}};
  c.Socket->WritableAfterMs = 2'000;
  std::string reason;
  EXPECT_FALSE(c.Net->Send("abc", reason));
  EXPECT_EQ(reason, "the device server stopped reading (it took nothing that was sent for 3 s)");
  EXPECT_EQ(c.Socket->Sent, "a");
  EXPECT_EQ(c.Socket->WritableWaits, (std::vector<std::uint32_t>{3'000, 1'000}));
  EXPECT_EQ(clock.Fake.Tick, 1'000u + kLongestSendStallMs);
}

TEST(SocketConnectionTest, AFailedSendKeepsTheSystemsWords) {
  ScopedFakeClock clock;
  Connection c(clock.Fake);
  c.Socket->Sends = {{Io::Done, 1},
                     {Io::Failed, 0, "the connection was reset by the device server"}};
  std::string reason;
  EXPECT_FALSE(c.Net->Send("abc", reason));
  EXPECT_EQ(reason, "the connection was reset by the device server");
}

TEST(SocketConnectionTest, ReceiveTakesWhatCameAndSaysHowTheServerEnded) {
  struct Case {
    std::deque<Step> Receives;
    bool Open;
    std::size_t Bytes;
    std::string Reason;
  };
  const std::size_t piece = kReceivePieceBytes;
  const std::deque<Step> endless(kMostPerReceive / piece + 1, Step(Io::Done, piece));
  const Case cases[] = {
      {{{Io::Done, 10}, {Io::WouldBlock}}, true, 10, ""},
      {endless, true, kMostPerReceive, ""},
      {{{Io::Done, 7}, {Io::Closed}}, false, 7, "the device server closed the connection"},
      {{{Io::Done, 3}, {Io::Failed, 0, "no route to the device server"}},
       false,
       3,
       "no route to the device server"},
  };
  for (const Case& test : cases) {
    ScopedFakeClock clock;
    Connection c(clock.Fake);
    c.Socket->Receives = test.Receives;
    std::string into;
    std::string reason;
    EXPECT_EQ(c.Net->Receive(into, reason), test.Open) << test.Reason;
    EXPECT_EQ(into.size(), test.Bytes) << test.Reason;
    EXPECT_EQ(reason, test.Reason);
  }
}

TEST(SocketConnectionTest, TheWaitForAnAcknowledgementEndsWhenNothingIsInFlightOrAtItsLimit) {
  struct Case {
    std::optional<std::uint32_t> InFlightUntil;
    std::uint32_t MarginMs;
    bool Acknowledged;
    bool Told;
    std::uint32_t WaitedMs;
  };
  const Case cases[] = {
      {1'040, 0, true, true, 40},         // acknowledged after 40 ms
      {5'000, 0, false, true, 101},       // not within the 100 ms asked
      {std::nullopt, 0, true, false, 0},  // the system does not tell, and there is no margin
      {std::nullopt, 30, true, false, 30},
      {std::nullopt, 500, true, false, 100},  // the margin, no longer than asked
  };
  for (const Case& test : cases) {
    ScopedFakeClock clock;
    Connection c(clock.Fake, test.MarginMs);
    c.Socket->InFlightUntil = test.InFlightUntil;
    EXPECT_EQ(c.Net->WaitUntilAcknowledged(100), test.Acknowledged) << test.WaitedMs;
    EXPECT_EQ(c.Net->TellsAcknowledgements(), test.Told) << test.WaitedMs;
    EXPECT_EQ(clock.Fake.Tick - 1'000u, test.WaitedMs);
  }
}

TEST(SocketConnectionTest, TheMarginIsTwoRoundTripsAndALittleMore) {
  EXPECT_EQ(UntoldAcknowledgementMargin(0), 10u);
  EXPECT_EQ(UntoldAcknowledgementMargin(300), 610u);
}

}  // namespace

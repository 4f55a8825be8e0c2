// The listening ports' rules in simulated time: a caller's first line read within its bounds,
// the callers told apart by id and address, refused when their site is not waiting, and a flood
// of callers that never speak held to 64 at once and 10 s each.
#include "collect/switchboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "collect/caller_line.h"
#include "tests/support/fake_clock.h"

namespace {

// A caller's connection: what it sends, each piece at its tick; whether it was closed.
class FakeCaller final : public NetConnection {
 public:
  // At is an absolute tick of the fake clock. Pieces must be listed in rising order, as Receive
  // looks only at the front one.
  struct Piece {
    std::uint32_t At;
    std::string Bytes;
  };
  FakeCaller(FakeClock& clock, std::vector<Piece> pieces, bool* closed)
      : Clock(clock), Pieces(pieces.begin(), pieces.end()), Closed(closed) {}
  // The flag is how a test sees that a call was refused or let go, so it has to outlive the
  // connection.
  ~FakeCaller() override {
    if (Closed != nullptr) *Closed = true;
  }
  bool Send(std::string_view, std::string&) override { return true; }
  // Hands over all pieces that are due, joined, and reports success even when there are none: a
  // silent caller looks like an open connection without bytes.
  bool Receive(std::string& into, std::string&) override {
    while (!Pieces.empty() && Pieces.front().At <= Clock.Tick) {
      into += Pieces.front().Bytes;
      Pieces.pop_front();
    }
    return true;
  }
  void WaitForBytes(std::uint32_t) override {}
  bool WaitUntilAcknowledged(std::uint32_t) override { return true; }

 private:
  FakeClock& Clock;
  std::deque<Piece> Pieces;
  bool* Closed;
};

// Ports whose callers come at set ticks; a wait moves the clock on by what it may wait.
class FakePorts final : public ListeningPorts {
 public:
  // Port is an index into the distinct ports of the sites list: 0 is 7100, 1 is 7200, which East
  // and West share, and 2 is 7300.
  struct Coming {
    std::uint32_t At;
    std::size_t Port;
    std::vector<std::uint8_t> From;
    std::vector<FakeCaller::Piece> Pieces;
    bool* Closed;
  };
  FakePorts(FakeClock& clock, std::vector<Coming> coming) : Clock(clock), Queue(coming) {}
  // Time moves only here, by at most 100 ms a turn, so a long wait cannot jump over callers and
  // pieces due in between.
  void Wait(const std::vector<NetConnection*>&, std::uint32_t ms) override {
    Clock.Advance(std::min<std::uint32_t>(ms, 100));
  }
  // Gives one due call at a time, in the order of the queue, and null when none is left for that
  // port. The entry is erased only after its pieces and address have been used.
  std::unique_ptr<AcceptedCall> Accept(std::size_t port, std::string&) override {
    for (auto it = Queue.begin(); it != Queue.end(); ++it) {
      if (it->Port != port || it->At > Clock.Tick) continue;
      auto call = std::make_unique<AcceptedCall>();
      call->Connection = std::make_unique<FakeCaller>(Clock, it->Pieces, it->Closed);
      call->From = {it->From, CanonicalAddressText(it->From.data(), it->From.size())};
      Queue.erase(it);
      return call;
    }
    return nullptr;
  }

 private:
  FakeClock& Clock;
  std::vector<Coming> Queue;
};

const std::vector<std::uint8_t> kLoopback = {127, 0, 0, 1};
const std::vector<std::uint8_t> kOther = {127, 0, 0, 2};

// The order of the rows gives the site numbers used below: Alone 0, East 1, West 2, North 3. Only
// East is bound to an address.
std::vector<Site> TheSites() {
  const SitesList list = ReadSitesList(
      "site,port,id,from\n"
      "Alone,listen://:7100,,\n"
      "East,listen://:7200,rtu-east,127.0.0.1\n"
      "West,listen://:7200,ab,\n"
      "North,listen://:7300,rtu-north,\n");
  EXPECT_TRUE(list.Problems.empty());
  return list.Sites;
}

// Members are destroyed in reverse order, so the switchboard goes first, while the clock its
// callers read and the list its messages go to still exist. Keep Switch last.
struct Board {
  explicit Board(std::vector<FakePorts::Coming> coming) {
    auto ports = std::make_shared<FakePorts>(Clock.Fake, std::move(coming));
    Switch = std::make_unique<Switchboard>(
        Sites, ports, [this](const std::string& line) { Said.push_back(line); });
  }
  // The site waits (as its thread would) from now on.
  void Waiting(std::size_t site) { Switch->Expect(site); }
  // Whether a call was handed to the site; it waits again if not.
  bool Has(std::size_t site) {
    std::stop_source stop;
    // The call is dropped at the end of this statement, which closes its connection. After a true
    // answer the site is not set waiting again, so it counts as being captured until SiteEnded.
    const bool has = Switch->AwaitCall(site, Clock.Fake.Tick, stop.get_token()) != nullptr;
    if (!has) Switch->Expect(site);
    return has;
  }
  void RunFor(std::uint32_t ms) {
    // Overshoots by less than one step of the clock, as a turn may wait up to 100 ms.
    const std::uint32_t start = Clock.Fake.Tick;
    while (Clock.Fake.Tick - start < ms) Switch->Turn();
  }
  bool SaidSomething(const std::string& words) const {
    for (const std::string& line : Said) {
      if (line.find(words) != std::string::npos) return true;
    }
    return false;
  }
  ScopedFakeClock Clock;
  std::vector<Site> Sites = TheSites();
  std::vector<std::string> Said;
  std::unique_ptr<Switchboard> Switch;
};

TEST(CallerLine, BoundsAndLineEnds) {
  struct Case {
    std::string Bytes;
    CallerLine::State State;
    std::string Line;
  };
  // Eight empty lines may come before the id and the ninth is refused, with CR LF counted once. A
  // NUL ends an id as a line end does but is skipped before it; the explicit lengths keep such
  // bytes in the strings.
  const std::vector<Case> cases = {
      {"rtu-east\r\n", CallerLine::State::Read, "rtu-east"},
      {"\r\n\r\n  rtu-east \t\nlogger bytes", CallerLine::State::Read, "rtu-east"},
      {"rtu-east", CallerLine::State::Reading, ""},
      {std::string(kLongestCallerId, 'x') + "\n", CallerLine::State::Read,
       std::string(kLongestCallerId, 'x')},
      {std::string(kLongestCallerId + 3, 'x'), CallerLine::State::TooLong, ""},
      {std::string(kMostLineEndsBefore + 1, '\n'), CallerLine::State::TooManyLineEnds, ""},
      // CR LF is one line end, CR alone or LF alone one each.
      {"\r\n\r\n\r\n\r\n\r\nrtu-east\r\n", CallerLine::State::Read, "rtu-east"},
      {"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nx\n", CallerLine::State::Read, "x"},
      {"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", CallerLine::State::TooManyLineEnds, ""},
      {"\n\r\n\r\n\r\n\r\nx\n", CallerLine::State::Read, "x"},
      {std::string("id\0more", 7), CallerLine::State::Read, "id"},
      {std::string("\0\t\0 x\n", 6), CallerLine::State::Read, "x"},
  };
  for (const Case& c : cases) {
    CallerLine line;
    // A byte at a time reads as all at once.
    CallerLine slow;
    // Feeding single bytes also splits each CR from its LF, which must still count as one line
    // end.
    for (const char b : c.Bytes) slow.Take(std::string_view(&b, 1));
    EXPECT_EQ(line.Take(c.Bytes), c.State) << c.Bytes;
    EXPECT_EQ(slow.Now(), c.State) << c.Bytes;
    if (c.State == CallerLine::State::Read) {
      EXPECT_EQ(line.Line(), c.Line);
      EXPECT_EQ(slow.Line(), c.Line);
    }
  }
}

TEST(Switchboard, CallersAreToldApartAndTheWrongOnesRefused) {
  bool alone = false, east = false, wrongId = false, wrongAddress = false, slowWest = false,
       busy = false;
  Board board({
      {1'100, 0, kOther, {}, &alone},
      {1'100, 1, kLoopback, {{1'200, "rtu-east\r\n"}}, &east},
      {1'100, 1, kLoopback, {{1'200, "rtu-north\r\n"}}, &wrongId},
      {1'100, 1, kOther, {{1'200, "rtu-east\r\n"}}, &wrongAddress},
      // West's id a byte a second: identified once its line ends, well within 10 s.
      {1'100, 1, kOther, {{2'000, "a"}, {3'000, "b"}, {4'000, "\r"}, {5'000, "\n"}}, &slowWest},
      // A second call as East while East's first is being captured.
      {6'000, 1, kLoopback, {{6'100, "rtu-east\n"}}, &busy},
  });
  board.Waiting(0);
  board.Waiting(1);
  board.Waiting(2);
  board.RunFor(1'000);
  EXPECT_TRUE(board.Has(0)) << "a port of one site needs no line";
  EXPECT_TRUE(board.Has(1));
  EXPECT_TRUE(wrongId);
  EXPECT_TRUE(wrongAddress);
  // The id belongs to North, but North listens on 7300 and this call came in on 7200: ids are
  // looked up among the sites of the port called.
  EXPECT_TRUE(board.SaidSomething("its id rtu-north is no site's"));
  EXPECT_TRUE(board.SaidSomething("from 127.0.0.2: it called as the site East from an address"));
  // Only part of West's id has arrived by now; the rest and its line end come by tick 5,000,
  // within the next run.
  EXPECT_FALSE(board.Has(2));
  board.RunFor(5'000);
  EXPECT_TRUE(board.Has(2));
  // Has(1) took East's first call without setting the site waiting again, so the second call is
  // refused although its id and address are right.
  EXPECT_TRUE(busy);
  EXPECT_TRUE(board.SaidSomething("the site East is being captured"));
  board.Switch->SiteEnded(0);
}

// One of many addresses: a flood comes from 127.0.1.x.
std::vector<std::uint8_t> FloodAddress(std::size_t i) {
  // The last number stays within 0 to 199, so 300 callers reuse the first hundred addresses, and
  // none of them is East's 127.0.0.1.
  return {127, 0, 1, static_cast<std::uint8_t>(i % 200)};
}

TEST(Switchboard, AFloodOfSilentCallersIsBoundedInCountAndTime) {
  std::vector<FakePorts::Coming> coming;
  // A deque, because the callers keep a pointer to their own flag and vector<bool> has no separate
  // bool to point to. It is declared before the board, so it also outlives it.
  std::deque<bool> closed(300, false);
  for (std::size_t i = 0; i < 300; ++i) {
    coming.push_back({1'000, 1, FloodAddress(i), {}, &closed[i]});
  }
  bool east = false;
  coming.push_back({3'000, 1, kLoopback, {{3'000, "rtu-east\n"}}, &east});
  Board board(std::move(coming));
  board.Waiting(1);
  std::size_t most = 0;
  // The count is sampled after every turn, since the bound has to hold all through the flood and
  // not just at its end.
  for (int turn = 0; turn < 200; ++turn) {
    board.Switch->Turn();
    most = std::max(most, board.Switch->UnidentifiedCount());
  }
  EXPECT_LE(most, kMostUnidentifiedCallers);
  EXPECT_TRUE(board.Has(1)) << "a caller that says who it is gets through the flood";
  board.RunFor(kIdentifyWithinMs + 500);
  EXPECT_EQ(board.Switch->UnidentifiedCount(), 0u) << "none held past 10 s";
  for (const bool c : closed) EXPECT_TRUE(c);
  EXPECT_LE(board.Said.size(), 20u) << "the first refusals said each, the rest counted";
  board.RunFor(60'000);
  // Of the 300 silent callers, 20 are refused with a line each and the other 280 are summed up in
  // one line after the minute: 20 + 1 = 21.
  EXPECT_EQ(board.Said.size(), 21u);
  EXPECT_TRUE(board.SaidSomething("280 more calls refused in the last minute: "));
  EXPECT_TRUE(board.SaidSomething(" as it sent no id line within 10 s"));
}

TEST(Switchboard, AFloodChangesNothingForACallerWhoseLineCame) {
  struct Case {
    const char* What;
    std::size_t FloodPort;
    std::size_t Addresses;        // the flood's addresses
    std::uint32_t EastLineAfter;  // East's line comes this long after its connect
  };
  const std::vector<Case> cases = {
      {"a flood of a neighbouring port, from 200 addresses", 2, 200, 0},
      {"a churn of its own port from one address, its line late", 1, 1, 3'000},
      {"a churn of a neighbouring port from one address, its line late", 2, 1, 3'000},
  };
  for (const Case& c : cases) {
    std::vector<FakePorts::Coming> coming;
    std::deque<bool> closed(2'000, false);
    bool east = false;  // closed once handed over and let go
    // 20 callers every 100 ms, each silent.
    for (std::size_t i = 0; i < closed.size(); ++i) {
      // Caller 0 comes at tick 1,000 and caller 1,999 at 10,900, so the flood is still running
      // when the loop below gives up at 8,000. East has to get through during it.
      const auto at = static_cast<std::uint32_t>(1'000 + (i / 20) * 100);
      // True once, for caller 200. East is queued ahead of the flood's callers of the same tick.
      if (at == 2'000 && i % 20 == 0) {
        coming.push_back({2'000, 1, kLoopback, {{2'000 + c.EastLineAfter, "rtu-east\r\n"}}, &east});
      }
      coming.push_back({at, c.FloodPort, FloodAddress(i % c.Addresses), {}, &closed[i]});
    }
    Board board(std::move(coming));
    board.Waiting(1);
    bool has = false;
    std::size_t most = 0;
    while (board.Clock.Fake.Tick < 8'000 && !has) {
      board.Switch->Turn();
      most = std::max(most, board.Switch->UnidentifiedCount());
      has = board.Has(1);
    }
    EXPECT_TRUE(has) << c.What;
    EXPECT_LE(most, kMostUnidentifiedCallers) << c.What;
    if (c.Addresses == 1) {
      // The one extra is East itself, which calls from another address and so does not count
      // against the flood's.
      EXPECT_LE(most, kMostUnidentifiedFromOneAddress + 1) << c.What;
      EXPECT_TRUE(board.SaidSomething("callers from its address were waiting")) << c.What;
    }
    board.Switch->SiteEnded(1);
  }
}

// 500 bytes pass the limit of 64 and 20 line ends the limit of 8, so both are refused within half
// a second, long before the 10 s for a silent caller are up.
TEST(Switchboard, ALineTooLongOrLateIsRefusedForWhatItSent) {
  bool tooLong = false, blank = false;
  Board board({{1'000, 1, kLoopback, {{1'000, std::string(500, 'x')}}, &tooLong},
               {1'000, 1, kLoopback, {{1'000, std::string(20, '\n')}}, &blank}});
  board.Waiting(1);
  board.RunFor(500);
  EXPECT_TRUE(tooLong);
  EXPECT_TRUE(blank);
  EXPECT_TRUE(board.SaidSomething("more than 64 bytes without an id line"));
  EXPECT_TRUE(board.SaidSomething("more than 8 empty lines before its id line"));
  EXPECT_FALSE(board.Has(1));
}

}  // namespace

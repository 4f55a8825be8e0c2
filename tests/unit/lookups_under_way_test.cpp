// Waiting for many lookups, written once, over scripted lookups in simulated time: each answer
// is taken as its lookup ends, the wait looks at a stop request at least every 100 ms, and a
// lookup not ended by the limit or a stop is given up on as TimedOut or Stopped.
#include "ports/lookups_under_way.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stop_request.h"
#include "tests/support/fake_clock.h"

namespace {

class ScriptedLookups final : public LookupsUnderWay {
 public:
  // Lookup i ends at `endsAt[i]` ms after the start.
  ScriptedLookups(FakeClock& clock, std::vector<std::uint32_t> endsAt)
      : Clock(clock), Start(clock.Tick), EndsAt(std::move(endsAt)) {}

  bool Ended(std::size_t i) override { return Clock.Tick - Start >= EndsAt[i]; }
  HostAddresses Answer(std::size_t i) override {
    Answered.push_back(i);
    return AddressesFound({"192.0.2." + std::to_string(i)});
  }
  void WaitForAny(const std::vector<std::size_t>& waiting, std::uint32_t ms) override {
    Waits.push_back(ms);
    std::uint32_t first = ms;
    for (const std::size_t i : waiting) first = std::min(first, EndsAt[i] - (Clock.Tick - Start));
    Clock.Advance(first);
    if (StopAfterWaits != 0 && Waits.size() == StopAfterWaits) RequestStopForTest(2);
  }
  void GiveUp(std::size_t i) override { GivenUp.push_back(i); }

  FakeClock& Clock;
  std::uint32_t Start;
  std::vector<std::uint32_t> EndsAt;
  std::size_t StopAfterWaits = 0;
  std::vector<std::size_t> Answered;
  std::vector<std::size_t> GivenUp;
  std::vector<std::uint32_t> Waits;
};

TEST(LookupsUnderWay, EachAnswerIsTakenAsItsLookupEndsAndTheSlowOneTimesOut) {
  ScopedFakeClock clock;
  // The second was answered before the wait (the system took no request for it).
  ScriptedLookups lookups(clock.Fake, {30, 0, 250, 5'000});
  std::vector<HostAddresses> found(4);
  found[1].What = HostAddresses::End::NotStarted;
  AwaitLookups(lookups, {true, false, true, true}, found, 400);
  EXPECT_EQ(lookups.Answered, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(found[0].Addresses, (std::vector<std::string>{"192.0.2.0"}));
  EXPECT_EQ(found[1].What, HostAddresses::End::NotStarted);
  EXPECT_EQ(found[2].What, HostAddresses::End::Found);
  EXPECT_EQ(found[3].What, HostAddresses::End::TimedOut);
  EXPECT_EQ(lookups.GivenUp, (std::vector<std::size_t>{3}));
  for (const std::uint32_t ms : lookups.Waits) EXPECT_LE(ms, kLongestLookupSliceMs);
  EXPECT_EQ(clock.Fake.Tick, 1'400u);
}

TEST(LookupsUnderWay, AStopGivesUpOnWhatIsStillUnderWay) {
  ScopedFakeClock clock;
  ScriptedLookups lookups(clock.Fake, {5'000, 20});
  lookups.StopAfterWaits = 2;
  std::vector<HostAddresses> found(2);
  AwaitLookups(lookups, {true, true}, found, 10'000);
  RequestStopForTest(0);
  EXPECT_EQ(found[0].What, HostAddresses::End::Stopped);
  EXPECT_EQ(found[1].What, HostAddresses::End::Found);
  EXPECT_EQ(lookups.GivenUp, (std::vector<std::size_t>{0}));
}

TEST(LookupsUnderWay, NoAddressIsAnAnswerOfItsOwn) {
  EXPECT_EQ(AddressesFound({}).What, HostAddresses::End::NoAddress);
  EXPECT_EQ(AddressesFound({"::1"}).What, HostAddresses::End::Found);
}

}  // namespace

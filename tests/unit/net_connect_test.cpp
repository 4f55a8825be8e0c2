// The connect written once, over scripted attempts in simulated time: which address answers
// first wins, the next attempt starts 250 ms after the one before or at once when one fails,
// the families take turns, the whole connect ends at its limit or at a stop request, and how
// it ended is a value with its words.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/connect_attempts.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_stop_request.h"
#include "tests/support/scripted_connection.h"

namespace {

// What a scripted address does with an attempt: answers or refuses so long after it began, or
// never says anything; or the system does not take its host at all.
struct Behaviour {
  // NoSuchHost and a refusal with AfterMs 0 both fail inside Begin itself. Silent ignores AfterMs,
  // and so does NoSuchHost.
  enum class Kind { Answers, Refuses, Silent, NoSuchHost };
  Kind What = Kind::Silent;
  std::uint32_t AfterMs = 0;
};

// Simulated time moves in Wait alone: Begin and Take cost nothing, so the ticks a test measures
// are the waits the connect asked for, cut short when an attempt ends.
class ScriptedAttempts final : public ConnectAttempts {
 public:
  ScriptedAttempts(FakeClock& clock, std::map<std::string, Behaviour> addresses)
      : Clock(clock), Addresses(std::move(addresses)) {}

  // Settles the attempt at once where the script says so, otherwise files it in Running for Wait
  // to finish. The start is recorded before the behaviour is looked at, so attempts that fail here
  // are in Begins too and their start times can be checked.
  Begun Begin(const Endpoint& to, std::size_t& attempt, AttemptFailure& failure) override {
    Begins.push_back({to.Host, Clock.Tick});
    const Behaviour behaviour = Addresses[to.Host];
    if (behaviour.What == Behaviour::Kind::NoSuchHost) {
      // The words stay empty, so the text naming the host that the failure test expects has to
      // come from the connect under test.
      failure = {ConnectEnd::NotKnown, {}};
      return Begun::Failed;
    }
    if (behaviour.AfterMs == 0 && behaviour.What == Behaviour::Kind::Refuses) {
      failure = Refusal();
      return Begun::Failed;
    }
    // The attempt's number is its index in Begins, which lets Wait find the host again. Failed
    // attempts use up a number as well: after a refusal at once, the next attempt is number 1.
    attempt = Begins.size() - 1;
    if (behaviour.AfterMs == 0 && behaviour.What == Behaviour::Kind::Answers) {
      Winner = to.Host;
      return Begun::Connected;
    }
    // For a silent address EndsAt is simply the present tick and means nothing; Wait looks at What
    // before it trusts EndsAt.
    Running[attempt] = {behaviour, Clock.Tick + behaviour.AfterMs};
    return Begun::Running;
  }

  // Moves the clock to the earliest scripted ending or by the whole ms, whichever is sooner, then
  // reports what is due. With an answer due 30 ms after a start at 250, a wait of 250 ms ends at
  // 280. The wait itself cannot fail here, so it returns true and leaves the failure untouched.
  bool Wait(std::uint32_t ms, std::vector<Ended>& ended, AttemptFailure& /*failure*/) override {
    std::uint32_t until = Clock.Tick + ms;
    for (const auto& [attempt, running] : Running) {
      if (running.Does.What != Behaviour::Kind::Silent) until = std::min(until, running.EndsAt);
    }
    // The difference is unsigned, so no running attempt may have an ending already past. Refusals
    // are erased as they are reported, and an answered attempt has to be taken before the next
    // wait.
    Clock.Advance(until - Clock.Tick);
    for (auto at = Running.begin(); at != Running.end();) {
      const Attempt& running = at->second;
      // An ending exactly at the present tick counts as due, which it must, since the clock was
      // just stopped on that tick.
      if (running.Does.What == Behaviour::Kind::Silent || running.EndsAt > Clock.Tick) {
        ++at;
        continue;
      }
      const bool answered = running.Does.What == Behaviour::Kind::Answers;
      ended.push_back({at->first, answered, answered ? AttemptFailure{} : Refusal()});
      if (answered) Winner = Begins[at->first].Host;
      // An answered attempt stays until Take removes it; a refused one has nothing to take and
      // goes now. erase hands back the next valid iterator, as the old one is dead.
      at = answered ? std::next(at) : Running.erase(at);
    }
    return true;
  }

  // An attempt that connected inside Begin was not put in Running, and erasing a missing key does
  // nothing, so both kinds of winner can be taken the same way.
  std::unique_ptr<NetConnection> Take(std::size_t attempt) override {
    Running.erase(attempt);
    return std::make_unique<ScriptedConnection>(Server);
  }

  struct Started {
    std::string Host;
    std::uint32_t At;
  };
  std::vector<Started> Begins;
  // The host as the script saw it answer, kept here so that a test can tell which address won.
  std::string Winner;

 private:
  struct Attempt {
    Behaviour Does;
    std::uint32_t EndsAt;
  };
  static AttemptFailure Refusal() {
    return {ConnectEnd::Refused, "connection refused (nothing listens there)"};
  }

  FakeClock& Clock;
  std::map<std::string, Behaviour> Addresses;
  std::map<std::size_t, Attempt> Running;
  // Built from Clock, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  ScriptedServer Server{Clock};
};

// The port is the same for all, because the scripted attempts look at the host alone.
std::vector<Endpoint> At(const std::vector<std::string>& hosts) {
  std::vector<Endpoint> endpoints;
  for (const std::string& host : hosts) endpoints.push_back({host, 7001});
  return endpoints;
}

constexpr Behaviour Silent{Behaviour::Kind::Silent, 0};
constexpr Behaviour RefusedAtOnce{Behaviour::Kind::Refuses, 0};

TEST(NetConnect, TheFirstToAnswerWinsEachAttemptInItsTurn) {
  struct Case {
    const char* Name;
    std::vector<std::string> Hosts;
    std::map<std::string, Behaviour> Behaviours;
    std::string Winner;
    std::vector<std::uint32_t> BeginsAfterMs;  // each attempt's start, from the connect's
    std::uint32_t TookMs;
  };
  // In the refusal case the first address fails inside Begin at 0, the second starts at 0 and
  // refuses at 20, and the third starts at 20 and answers at once: 20 ms, with no 250 ms turn
  // waited out. In the families case the IPv4 address, last in the list, is tried second at 250
  // and answers at 260, so 2001:db8::2 is not begun at all.
  const std::vector<Case> cases = {
      {"the first answers",
       {"192.0.2.1", "192.0.2.2"},
       {{"192.0.2.1", {Behaviour::Kind::Answers, 40}}},
       "192.0.2.1",
       {0},
       40},
      {"the second after a silent first, in its turn",
       {"192.0.2.1", "192.0.2.2"},
       {{"192.0.2.1", Silent}, {"192.0.2.2", {Behaviour::Kind::Answers, 30}}},
       "192.0.2.2",
       {0, 250},
       280},
      {"the next at once after a refusal",
       {"192.0.2.1", "192.0.2.2", "192.0.2.3"},
       {{"192.0.2.1", RefusedAtOnce},
        {"192.0.2.2", {Behaviour::Kind::Refuses, 20}},
        {"192.0.2.3", {Behaviour::Kind::Answers, 0}}},
       "192.0.2.3",
       {0, 0, 20},
       20},
      {"a slow first still wins over a later one",
       {"192.0.2.1", "192.0.2.2"},
       {{"192.0.2.1", {Behaviour::Kind::Answers, 300}}, {"192.0.2.2", Silent}},
       "192.0.2.1",
       {0, 250},
       300},
      {"the families take turns",
       {"2001:db8::1", "2001:db8::2", "192.0.2.1"},
       {{"2001:db8::1", Silent},
        {"2001:db8::2", Silent},
        {"192.0.2.1", {Behaviour::Kind::Answers, 10}}},
       "192.0.2.1",
       {0, 250},
       260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedFakeClock time;
    ScriptedAttempts attempts(time.Fake, c.Behaviours);
    const std::uint32_t start = time.Fake.Tick;
    // The limit lies far above the longest case, 300 ms, so it plays no part in these results.
    const ConnectResult result = ConnectToFirstThatAnswers(attempts, At(c.Hosts), 10'000, start);
    EXPECT_EQ(result.End, ConnectEnd::Connected) << result.Words;
    EXPECT_TRUE(result.Connection);
    EXPECT_EQ(attempts.Winner, c.Winner);
    std::vector<std::uint32_t> begins;
    for (const auto& begin : attempts.Begins) begins.push_back(begin.At - start);
    EXPECT_EQ(begins, c.BeginsAfterMs);
    EXPECT_EQ(time.Fake.Tick - start, c.TookMs);
  }
}

TEST(NetConnect, HowAConnectThatFailsEndedIsAValueWithItsWords) {
  struct Case {
    const char* Name;
    std::vector<std::string> Hosts;
    std::map<std::string, Behaviour> Behaviours;
    ConnectEnd End;
    std::string Words;
    std::uint32_t TookMs;
  };
  // The times show what ended each connect: the whole limit when all stay silent, 5 ms when the
  // later of two refusals arrives, and nothing when no attempt could run.
  const std::vector<Case> cases = {
      {"nothing answers within the limit",
       {"192.0.2.1", "192.0.2.2"},
       {{"192.0.2.1", Silent}, {"192.0.2.2", Silent}},
       ConnectEnd::NoAnswer,
       "no answer within 10 s",
       10'000},
      {"every address refuses",
       {"192.0.2.1", "::1"},
       {{"192.0.2.1", RefusedAtOnce}, {"::1", {Behaviour::Kind::Refuses, 5}}},
       ConnectEnd::Refused,
       "connection refused (nothing listens there)",
       5},
      {"a host the system does not take",
       {"fe80::1%nosuch"},
       {{"fe80::1%nosuch", {Behaviour::Kind::NoSuchHost, 0}}},
       ConnectEnd::NotKnown,
       "the host fe80::1%nosuch is not known",
       0},
      {"no address at all", {}, {}, ConnectEnd::NoAddress, "no address to connect to", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedFakeClock time;
    ScriptedAttempts attempts(time.Fake, c.Behaviours);
    const std::uint32_t start = time.Fake.Tick;
    const ConnectResult result = ConnectToFirstThatAnswers(attempts, At(c.Hosts), 10'000, start);
    EXPECT_FALSE(result.Connection);
    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(result.Words, c.Words);
    EXPECT_EQ(time.Fake.Tick - start, c.TookMs);
  }
}

TEST(NetConnect, AStopEndsTheConnectAtOnce) {
  ScopedFakeClock time;
  ScriptedAttempts attempts(time.Fake, {{"192.0.2.1", Silent}});
  ScopedStopRequest stop;
  // Requested before the connect starts, so the empty Begins below shows that the stop is looked
  // at before the first attempt is made.
  stop.Request(2);
  const ConnectResult result =
      ConnectToFirstThatAnswers(attempts, At({"192.0.2.1"}), 10'000, time.Fake.Tick);
  EXPECT_EQ(result.End, ConnectEnd::Stopped);
  EXPECT_EQ(result.Words, "stopped");
  EXPECT_TRUE(attempts.Begins.empty());
}

}  // namespace

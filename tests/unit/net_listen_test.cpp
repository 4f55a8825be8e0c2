// Listening written once, over scripted sockets in simulated time: what the system refused is
// worded with the port as written, a port that ran out of descriptors is left alone for a
// moment and then watched again, and a caller's address is written as people read it.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/listen_sockets.h"
#include "tests/support/fake_clock.h"

namespace {

// What the system does when asked to accept at a port.
struct Accepting {
  ListenSockets::Accepted What = ListenSockets::Accepted::None;
  // The address as raw bytes; empty stands for a caller of a family that has no written form here.
  std::vector<std::uint8_t> From;
};

class ScriptedSockets final : public ListenSockets {
 public:
  ScriptedSockets(FakeClock& clock, std::map<unsigned, ListenFailure> refusals)
      : Clock(clock), Refusals(std::move(refusals)) {}

  // Refusals are keyed by the port number, and a port without an entry listens. With 7200 refused,
  // 7100 still succeeds first, so the words must name the port that failed.
  bool Listen(const std::string& /*host*/, unsigned port, ListenFailure& failure) override {
    const auto refused = Refusals.find(port);
    if (refused == Refusals.end()) return true;
    failure = refused->second;
    return false;
  }

  // Lets the whole time pass, as no call ever cuts it short, and keeps what was asked. It is these
  // waits that let a port's pause run out.
  void Wait(const std::vector<std::size_t>& ports, const std::vector<NetConnection*>& /*watched*/,
            std::uint32_t ms) override {
    Waits.push_back({ports, ms});
    Clock.Advance(ms);
  }

  // Here the port is an index into the list of ports, not its number: Script[1] belongs to 7200.
  // Each call uses up one scripted step, and a port with none left has no caller.
  Accepted Accept(std::size_t port, AcceptedCall& call, std::string& words) override {
    // Counted before the script is looked at, so it tells how often the system was asked, even
    // when there was nothing to accept.
    ++Asked;
    if (Script[port].empty()) return Accepted::None;
    const Accepting next = Script[port].front();
    Script[port].pop_front();
    // Bytes alone are filled in; the Text that the tests compare has to be made by the code under
    // test.
    call.From.Bytes = next.From;
    if (next.What == Accepted::OutOfResources) words = "Too many open files";
    return next.What;
  }

  struct Waited {
    std::vector<std::size_t> Ports;
    std::uint32_t Ms;
  };
  std::vector<Waited> Waits;
  std::map<std::size_t, std::deque<Accepting>> Script;
  int Asked = 0;

 private:
  FakeClock& Clock;
  std::map<unsigned, ListenFailure> Refusals;
};

// The third field is the address as written, which the refusals quote. The first entry has no
// host, the second has one.
const std::vector<ListenAt> kTwoPorts = {{"", 7100, "listen://:7100"},
                                         {"rtu.example", 7200, "listen://rtu.example:7200"}};

TEST(NetListen, WhatTheSystemRefusedIsWordedWithThePortAsWritten) {
  struct Case {
    const char* Name;
    ListenFailure Failure;
    std::string Refused;
  };
  const std::vector<Case> cases = {
      {"no address for the host",
       {ListenFailure::Kind::NotKnown, {}},
       "cannot listen at listen://rtu.example:7200: the host is not known here"},
      {"another program listens there",
       {ListenFailure::Kind::Taken, {}},
       "cannot listen at listen://rtu.example:7200: the port is taken (another program listens "
       "there)"},
      {"an address of another machine",
       {ListenFailure::Kind::NotThisMachine, {}},
       "cannot listen at listen://rtu.example:7200: the address is none of this machine's"},
      {"the system's own words",
       {ListenFailure::Kind::Failed, "Permission denied"},
       "cannot listen at listen://rtu.example:7200: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedFakeClock time;
    std::string refused;
    // One refused port fails the whole call: nothing is returned although 7100 could listen.
    EXPECT_EQ(
        ListenAtPortsOver(std::make_unique<ScriptedSockets>(
                              time.Fake, std::map<unsigned, ListenFailure>{{7200, c.Failure}}),
                          kTwoPorts, refused),
        nullptr);
    EXPECT_EQ(refused, c.Refused);
  }
}

TEST(NetListen, APortOutOfDescriptorsIsLeftAloneForAMomentThenWatchedAgain) {
  ScopedFakeClock time;
  auto owned = std::make_unique<ScriptedSockets>(time.Fake, std::map<unsigned, ListenFailure>{});
  // Taken before the ownership moves away, so that the test can still read the records; it holds
  // as long as the listening ports keep the sockets alive.
  ScriptedSockets& sockets = *owned;
  // Two steps for port 7200: the failure that starts the pause, then a call that must still be
  // there when the pause is over.
  sockets.Script[1] = {{ListenSockets::Accepted::OutOfResources, {}},
                       {ListenSockets::Accepted::Call, {127, 0, 0, 1}}};
  std::string refused;
  const std::unique_ptr<ListeningPorts> listening =
      ListenAtPortsOver(std::move(owned), kTwoPorts, refused);
  ASSERT_NE(listening, nullptr) << refused;

  std::string failed;
  EXPECT_EQ(listening->Accept(1, failed), nullptr);
  EXPECT_EQ(failed, "Too many open files");
  // Emptied so that the last check can show that neither the paused Accept nor the successful one
  // reported a failure again.
  failed.clear();
  // Paused: the system is not asked, and the wait leaves the port out and ends in time to
  // take it back.
  EXPECT_EQ(listening->Accept(1, failed), nullptr);
  // Still 1 after two Accepts: the second was turned away before it reached the sockets.
  EXPECT_EQ(sockets.Asked, 1);
  listening->Wait({}, 250);
  ASSERT_EQ(sockets.Waits.size(), 1u);
  EXPECT_EQ(sockets.Waits[0].Ports, std::vector<std::size_t>{0});
  // The clock has not moved since the failure, so the 250 ms asked for are cut to the 100 ms
  // pause. That wait brings the clock to the pause's end, and the next one has port 1 back and its
  // full 250 ms.
  EXPECT_EQ(sockets.Waits[0].Ms, 100u);
  listening->Wait({}, 250);
  ASSERT_EQ(sockets.Waits.size(), 2u);
  EXPECT_EQ(sockets.Waits[1].Ports, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(sockets.Waits[1].Ms, 250u);
  const std::unique_ptr<AcceptedCall> call = listening->Accept(1, failed);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->From.Text, "127.0.0.1");
  EXPECT_EQ(failed, "");
}

TEST(NetListen, ACallersAddressIsWrittenAsPeopleReadIt) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::string Text;
  };
  // The mapped address keeps all 16 bytes but is written without its IPv6 prefix, so one caller
  // reads the same either way. An unknown family gives an empty text and the call is accepted all
  // the same.
  const std::vector<Case> cases = {
      {"IPv4", {192, 0, 2, 7}, "192.0.2.7"},
      {"IPv4 mapped into IPv6",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 7},
       "192.0.2.7"},
      {"IPv6", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      {"another family", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedFakeClock time;
    auto owned = std::make_unique<ScriptedSockets>(time.Fake, std::map<unsigned, ListenFailure>{});
    // Index 0 is the port 7100 of kTwoPorts; the other port has no script and so no caller.
    owned->Script[0] = {{ListenSockets::Accepted::Call, c.Bytes}};
    std::string refused;
    const std::unique_ptr<ListeningPorts> listening =
        ListenAtPortsOver(std::move(owned), kTwoPorts, refused);
    ASSERT_NE(listening, nullptr) << refused;
    std::string failed;
    const std::unique_ptr<AcceptedCall> call = listening->Accept(0, failed);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->From.Bytes, c.Bytes);
    EXPECT_EQ(call->From.Text, c.Text);
  }
}

}  // namespace

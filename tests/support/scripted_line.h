// A serial line in simulated time: bytes arrive at chosen ticks of the fake clock, every
// byte written is recorded with its tick, and a responder can answer commands as a logger.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_clock.h"

class ScriptedLine {
 public:
  struct Written {
    std::uint32_t At;
    unsigned char Byte;
  };

  explicit ScriptedLine(FakeClock& clock) : Clock(clock) {}

  void DeliverAt(std::uint32_t tick, std::string_view bytes, std::uint32_t msPerByte = 0) {
    for (char c : bytes) {
      Pending.push_back({tick, static_cast<unsigned char>(c)});
      tick += msPerByte;
    }
    std::stable_sort(Pending.begin(), Pending.end(),
                     [](const Arrival& a, const Arrival& b) { return a.At < b.At; });
  }
  void DeliverAfter(std::uint32_t delay, std::string_view bytes, std::uint32_t msPerByte = 0) {
    DeliverAt(Clock.Tick + delay, bytes, msPerByte);
  }

  // The device goes away at `tick`: bytes not yet read are gone, every later call fails.
  void HangUpAt(std::uint32_t tick) { LostAt = tick; }
  bool IsLost() const { return LostAt && Clock.Tick >= *LostAt; }

  int Available() const {
    if (IsLost()) return 0;
    const auto firstLater = std::partition_point(
        Pending.begin(), Pending.end(), [&](const Arrival& a) { return a.At <= Clock.Tick; });
    return static_cast<int>(firstLater - Pending.begin());
  }

  int Read(void* buffer, int count) {
    auto* out = static_cast<unsigned char*>(buffer);
    int moved = 0;
    while (moved < count && Available() > 0) {
      out[moved++] = Pending.front().Byte;
      Pending.pop_front();
    }
    return moved;
  }

  int Write(const void* bytes, int count) {
    if (IsLost()) return 0;
    const auto* in = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < count; ++i) {
      Sent.push_back({Clock.Tick, in[i]});
      if (OnByte) OnByte(in[i]);
    }
    return count;
  }

  // Waits through the clock layer up to `ms`, or until the next byte or the hang-up.
  void Wait(std::uint32_t ms) {
    ++WaitCalls;
    if (Available() > 0 || IsLost()) return;
    std::uint32_t until = Clock.Tick + ms;
    if (!Pending.empty()) until = std::min(until, std::max(Pending.front().At, Clock.Tick));
    if (LostAt && *LostAt > Clock.Tick) until = std::min(until, *LostAt);
    IdleWait(until - Clock.Tick);
  }

  std::string SentText() const {
    std::string text;
    for (const Written& w : Sent) text.push_back(static_cast<char>(w.Byte));
    return text;
  }

  FakeClock& Clock;
  std::vector<Written> Sent;
  std::function<void(unsigned char)> OnByte;
  // A device's next status report is its last: it goes away right after (fake devices).
  bool LoseAfterNextStatus = false;
  unsigned long WaitCalls = 0;

 private:
  struct Arrival {
    std::uint32_t At;
    unsigned char Byte;
  };
  std::deque<Arrival> Pending;
  std::optional<std::uint32_t> LostAt;
};

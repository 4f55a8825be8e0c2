// A clock for tests: time stands still until IdleWait (or the test) moves it on.
#pragma once

#include "platform/clock.h"

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint32_t startTick = 1'000) : Tick(startTick) {}

  std::uint32_t TickCount() override { return Tick; }
  UtcDateTime UtcNow() override { return Utc; }
  void IdleWait(std::uint32_t ms) override {
    ++Waits;
    Advance(ms);
  }

  void Advance(std::uint32_t ms) { Tick += ms; }

  std::uint32_t Tick;
  UtcDateTime Utc{2024, 3, 7, 9, 5, 3};
  unsigned long Waits = 0;
};

// Installs a fake clock for the lifetime of the guard.
class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(std::uint32_t startTick = 1'000) : Fake(startTick) {
    InstallClock(&Fake);
  }
  ~ScopedFakeClock() { InstallClock(nullptr); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

  FakeClock Fake;
};

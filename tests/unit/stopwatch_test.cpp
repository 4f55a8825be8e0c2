/*
 * Checks the stopwatch in simulated time, at its exact limit and across the wrap of the 32-bit
 * tick counter.
 */
#include "serial/stopwatch.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

TEST(Stopwatch, ExceededIsStrictlyGreater) {
  ScopedFakeClock time;
  Stopwatch watch;
  time.Fake.Advance(100);
  EXPECT_EQ(watch.Exceeded(100), 0);
  time.Fake.Advance(1);
  EXPECT_EQ(watch.Exceeded(100), 1);
}

// 0xFFFFFF00 + 0x180 wraps to 0x80, and the unsigned difference is still 0x180.
TEST(Stopwatch, MeasuresAcrossTheTickCounterWrap) {
  ScopedFakeClock time(0xFFFFFF00u);
  Stopwatch watch;
  time.Fake.Advance(0x180);
  EXPECT_EQ(time.Fake.Tick, 0x80u);
  EXPECT_EQ(watch.Elapsed(), 0x180u);
}

// At 100 ms the limit is not yet exceeded, so the delay takes 101.
TEST(Stopwatch, DelayEndsOnTheFirstTickPastTheLimitAndSleeps) {
  ScopedFakeClock time;
  Stopwatch watch;
  const auto start = time.Fake.Tick;
  watch.Delay(100);
  EXPECT_EQ(time.Fake.Tick - start, 101u);
  EXPECT_LE(time.Fake.Waits, 2u) << "the delay should sleep, not spin";
}

TEST(Stopwatch, DelayAcrossTheWrapStillWaitsInFull) {
  ScopedFakeClock time(0xFFFFFFF0u);
  Stopwatch watch;
  watch.Delay(100);
  EXPECT_EQ(time.Fake.Tick, 0xFFFFFFF0u + 101u);
}

// The staggered connect on its own: the order of a name's addresses and when each attempt
// starts, against ticks a test chooses.
#include "devices/connect_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConnectPlan, TheFamiliesTakeTurnsBeginningWithTheFirst) {
  using Order = std::vector<std::size_t>;
  EXPECT_EQ(InterleavedByFamily({}), Order{});
  EXPECT_EQ(InterleavedByFamily({true, true, false, false}), (Order{0, 2, 1, 3}));
  EXPECT_EQ(InterleavedByFamily({false, true, true, true}), (Order{0, 1, 2, 3}));
  EXPECT_EQ(InterleavedByFamily({false, false, false, true}), (Order{0, 3, 1, 2}));
  EXPECT_EQ(InterleavedByFamily({true, false, true, false, true}), (Order{0, 1, 2, 3, 4}));
}

// A new attempt every 250 ms, or at once when one fails; every attempt may run until the whole
// limit, which bounds the lot.
TEST(ConnectPlan, AttemptsStartEvery250MsOrWhenOneFails) {
  AttemptSchedule schedule(3, 10'000, 1'000);
  EXPECT_TRUE(schedule.NextIsDue(1'000));
  EXPECT_EQ(schedule.Start(1'000), 0u);
  EXPECT_FALSE(schedule.NextIsDue(1'000));
  EXPECT_EQ(schedule.WaitMs(1'100), 150u);
  EXPECT_FALSE(schedule.NextIsDue(1'249));
  EXPECT_TRUE(schedule.NextIsDue(1'250));
  EXPECT_EQ(schedule.Start(1'250), 1u);
  // The second fails at once: the third need not wait.
  schedule.Failed();
  EXPECT_TRUE(schedule.NextIsDue(1'260));
  EXPECT_EQ(schedule.Start(1'260), 2u);
  EXPECT_FALSE(schedule.NextIsDue(5'000)) << "all three have started";
  // With nothing more to start, the wait is for the limit alone.
  EXPECT_EQ(schedule.WaitMs(5'000), 6'000u);
  EXPECT_FALSE(schedule.Exhausted()) << "two are still running";
  schedule.Failed();
  schedule.Failed();
  EXPECT_TRUE(schedule.Exhausted());
}

TEST(ConnectPlan, TheLimitEndsEverything) {
  AttemptSchedule schedule(4, 600, 0xFFFF'FF00u);  // across the tick counter's wrap
  EXPECT_EQ(schedule.Start(0xFFFF'FF00u), 0u);
  EXPECT_FALSE(schedule.Over(0xFFFF'FF00u + 599));
  EXPECT_TRUE(schedule.Over(0xFFFF'FF00u + 600));
  EXPECT_FALSE(schedule.NextIsDue(0xFFFF'FF00u + 600)) << "nothing starts after the limit";
  EXPECT_EQ(schedule.WaitMs(0xFFFF'FF00u + 600), 0u);
  EXPECT_EQ(schedule.WaitMs(0xFFFF'FF00u + 500), 0u) << "the next is overdue";
}

}  // namespace

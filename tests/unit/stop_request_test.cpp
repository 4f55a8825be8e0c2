// The stop of one piece of work, in simulated time: its time limit and the program's stop
// request its std::stop_source, the waits of its thread end at the limit, and nothing outside
// the scope (another thread, the same thread after it) is touched.
#include "platform/stop_request.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stop_token>
#include <thread>

#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_stop_request.h"

namespace {

TEST(StopScope, AWaitEndsAtTheTimeLimitWhichRequestsTheStop) {
  ScopedFakeClock time;
  std::stop_source source;
  const std::uint32_t start = TickCount();
  {
    StopScope scope(source, 3'000);
    IdleWait(1'000);
    EXPECT_EQ(TickCount() - start, 1'000u);
    EXPECT_FALSE(StopRequested());
    EXPECT_EQ(scope.MsLeft(), 2'000u);
    IdleWait(60'000);
    EXPECT_EQ(TickCount() - start, 3'000u) << "the wait ended at the limit, not after it";
    EXPECT_FALSE(source.stop_requested()) << "nothing keeps the time: the first look requests";
    EXPECT_TRUE(StopRequested());
    EXPECT_TRUE(source.stop_requested());
    EXPECT_TRUE(scope.LimitPassed());
    IdleWait(5'000);
    EXPECT_EQ(TickCount() - start, 3'000u) << "past the limit no wait waits";
  }
  EXPECT_FALSE(StopRequested()) << "the thread's work after the scope goes on";
  IdleWait(5'000);
  EXPECT_EQ(TickCount() - start, 8'000u);
}

TEST(StopScope, TheProgramsStopRequestsTheSourceButIsNoTimeLimit) {
  ScopedFakeClock time;
  ScopedStopRequest stop;
  std::stop_source source;
  StopScope scope(source, 60'000);
  EXPECT_FALSE(StopRequested());
  stop.Request(SIGTERM);
  EXPECT_TRUE(StopRequested());
  EXPECT_TRUE(source.stop_requested());
  EXPECT_FALSE(scope.LimitPassed());
}

TEST(StopScope, ARequestOfTheSourceIsSeenByTheWaitsOfItsThread) {
  ScopedFakeClock time;
  std::stop_source source;
  StopScope scope(source, 60'000);
  source.request_stop();
  EXPECT_TRUE(StopRequested());
}

TEST(StopScope, TheInnermostCountsAndTheOuterReturnsAfterIt) {
  ScopedFakeClock time;
  std::stop_source outer;
  std::stop_source inner;
  StopScope outerScope(outer, 10'000);
  {
    StopScope innerScope(inner, 1'000);
    IdleWait(5'000);
    EXPECT_TRUE(StopRequested());
    EXPECT_TRUE(inner.stop_requested());
  }
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(outer.stop_requested());
  EXPECT_EQ(WaitWithinStop(20'000), 9'000u);
}

// Another thread's waits know nothing of this thread's stop.
TEST(StopScope, ItIsTheThreadsOwn) {
  std::stop_source source;
  source.request_stop();
  StopScope scope(source, 0);
  ASSERT_TRUE(StopRequested());
  bool elsewhere = true;
  std::uint32_t bound = 0;
  std::thread other([&] {
    elsewhere = StopRequested();
    bound = WaitWithinStop(1'234);
  });
  other.join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(bound, 1'234u);
}

}  // namespace

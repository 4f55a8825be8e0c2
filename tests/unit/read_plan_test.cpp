/*
 * Checks how a set of Win32 read timeouts and a byte count become the plan of one read: whether to
 * wait, for how long in all, and after how much quiet to stop. A table of named cases runs through
 * PlanRead and compares the plan field by field. A separate test covers the one combination that
 * waits without any limit.
 */
#include "devices/read_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using comm::COMMTIMEOUTS;
using comm::DWORD;

// An empty TotalMs or QuietMs means that the plan has no such limit, which is not the same as a
// limit of 0 ms.
struct PlanCase {
  std::string Name;
  COMMTIMEOUTS Timeouts;
  DWORD Count;
  bool WaitsForFirstByte;
  std::optional<std::uint64_t> TotalMs;
  std::optional<DWORD> QuietMs;
  bool EndsWithFirstBytes;
};

class ReadPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(ReadPlanTable, TimeoutsAndCountGiveThePlan) {
  const PlanCase& row = GetParam();
  const ReadPlan plan = PlanRead(row.Timeouts, row.Count);
  EXPECT_EQ(plan.WaitsForFirstByte, row.WaitsForFirstByte);
  EXPECT_EQ(plan.TotalMs, row.TotalMs);
  EXPECT_EQ(plan.QuietMs, row.QuietMs);
  EXPECT_EQ(plan.EndsWithFirstBytes, row.EndsWithFirstBytes);
}

constexpr DWORD kNone = comm::kMaxDword;

// The total is multiplier times count plus constant: 10 * 4 + 5 gives 45 ms. The largest case
// needs 64-bit arithmetic from the first multiplication on.
INSTANTIATE_TEST_SUITE_P(
    Win32Semantics, ReadPlanTable,
    testing::Values(
        // What COMMPORT uses: wait up to 250 ms for a first byte, gather until 2 ms of quiet.
        PlanCase{"GatherAfterFirstByte", {2, 0, 250, 0, 2000}, 512, true, 250, 2, false},
        PlanCase{"ReturnAtOnce", {kNone, 0, 0, 0, 0}, 512, false, {}, {}, true},
        PlanCase{"ReturnOnFirstBytes", {kNone, kNone, 100, 0, 0}, 512, true, 100, {}, true},
        PlanCase{"ReturnOnFirstBytesWithoutLimit", {kNone, kNone, 0, 0, 0}, 8, true, {}, {}, true},
        PlanCase{"NoTimeoutsWaitForEveryByte", {0, 0, 0, 0, 0}, 8, true, {}, {}, false},
        PlanCase{"TotalGrowsWithTheCount", {0, 10, 5, 0, 0}, 4, true, 45, {}, false},
        PlanCase{"IntervalAloneHasNoTotal", {20, 0, 0, 0, 0}, 4, true, {}, 20, false},
        PlanCase{
            "MaxIntervalWithAConstantIsNoInterval", {kNone, 0, 30, 0, 0}, 4, true, 30, {}, false},
        PlanCase{"LargeTotalDoesNotOverflow",
                 {0, kNone - 1, kNone - 1, 0, 0},
                 kNone,
                 true,
                 std::uint64_t{kNone - 1} * kNone + (kNone - 1),
                 {},
                 false}),
    [](const testing::TestParamInfo<PlanCase>& row) { return row.param.Name; });

TEST(ReadPlan, OnlyAReadWithoutAnyLimitWaitsForEveryByte) {
  EXPECT_TRUE(PlanRead({0, 0, 0, 0, 0}, 8).WaitsForEveryByte());
  EXPECT_FALSE(PlanRead({2, 0, 0, 0, 0}, 8).WaitsForEveryByte());
  EXPECT_FALSE(PlanRead({0, 0, 1, 0, 0}, 8).WaitsForEveryByte());
  // The largest interval with both totals zero means return at once, so it counts as a limit.
  EXPECT_FALSE(PlanRead({kNone, 0, 0, 0, 0}, 8).WaitsForEveryByte());
}

}  // namespace

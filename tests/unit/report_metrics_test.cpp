// The metrics of the reports of a folder read: a label for each file, every byte of its name
// kept, two names never one label.
#include "report_data/report_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_version.h"
#include "tests/support/metrics_scan.h"

namespace {

ReportState Complete(std::int64_t seconds, std::vector<Finding> findings) {
  ReportState state;
  state.HasComplete = true;
  state.LastCompleteSeconds = seconds;
  state.Findings = std::move(findings);
  return state;
}

// The reports' metrics of a folder read: a label for each file, every byte of its name kept.
TEST(ReportsMetrics, EachFileByItsNameEveryByteKept) {
  const std::vector<StateOfReport> reports = {
      {"river/North_Weir.txt", Complete(1709802303, {{FindingCode::Gone, 7}})},
      {std::string("bad\xFF\"} 1\nname.txt"), ReportState{}},
      {"\xEE\xBE\x80.txt", ReportState{}}};
  const metrics::Scanned scanned = metrics::Scan(ReportsMetrics(reports));
  ASSERT_EQ(scanned.Error, "");
  EXPECT_EQ(scanned.Value("quorvane_report_findings",
                          {{"file", "river/North_Weir.txt"}, {"code", "gone"}}),
            7);
  EXPECT_EQ(scanned.Value("quorvane_report_findings",
                          {{"file", "river/North_Weir.txt"}, {"code", "impossible_time"}}),
            0);
  EXPECT_EQ(scanned.Value("quorvane_report_ever_completed", {{"file", "river/North_Weir.txt"}}), 1);
  EXPECT_EQ(scanned.Value("quorvane_report_last_complete_capture_timestamp_seconds",
                          {{"file", "river/North_Weir.txt"}}),
            1709802303);
  // The byte 0xFF as U+EFFF, and a name that holds U+EF80 as its three bytes: two names never
  // give one label. Neither report holds a complete capture: no time, never completed.
  EXPECT_EQ(
      scanned.Value("quorvane_report_ever_completed", {{"file", "bad\xEE\xBF\xBF\"} 1\nname.txt"}}),
      0);
  EXPECT_EQ(scanned.Value("quorvane_report_ever_completed",
                          {{"file", "\xEE\xBF\xAE\xEE\xBE\xBE\xEE\xBE\x80.txt"}}),
            0);
  EXPECT_EQ(
      scanned.Families.at("quorvane_report_last_complete_capture_timestamp_seconds").Samples.size(),
      1u);
  EXPECT_EQ(scanned.Value("quorvane_build_info", {{"version", kVersion}}), 1);
  EXPECT_EQ(scanned.Families.at("quorvane_report_findings").Samples.size(), 3 * kFindingCodes);
}

}  // namespace

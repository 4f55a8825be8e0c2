// A collection's metrics: the families the format's conventions name, each site labelled as the
// sites file names it (and by its folder where it has one) whatever the name holds, this run's
// figures and every outcome of the table of outcomes, and the state of each site's report read
// from the end of it in its held folder, a link there never followed.
#include "collect/collection_metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "tests/support/metrics_scan.h"
#include "tests/support/scratch_folder.h"

namespace {

using Labels = std::map<std::string, std::string>;

// One constant feeds both the sites file text and the expected label, so the comparison covers all
// 5,000 characters and a shortened label would not be found.
const std::string kLongName(5000, 'n');

std::vector<Site> HostileSites() {
  const SitesList list = ReadSitesList(
      "site,port,folder\n"
      "North Weir,/dev/ttyUSB0,river\n"
      "\"Pump \"\"3\"\" \\ } 1\",tcp://127.0.0.1:4001,\n"
      "a\u202Eb\u2028c,rfc2217://127.0.0.1:4002,pumps/east\n" +
      kLongName + ",COM3,\n");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  // ASSERT cannot be used in a function that returns a value, so the caller checks the number of
  // sites before it indexes them.
  EXPECT_TRUE(list.Problems.empty()) << list.Problems.front().What;
  return list.Sites;
}

// The outcome's name depends on both enumerations: a Failed end is named after the last try
// (PortNotOpened gives "port not opened"), while TimeLimit is named "time limit" although its last
// try was Stopped.
SiteResult ResultOf(SiteEnd end, CaptureOutcome last, std::uint64_t ms, std::uint64_t bytes,
                    unsigned tries) {
  SiteResult result;
  result.Outcome = end;
  result.Last.Outcome = last;
  result.Milliseconds = ms;
  result.Bytes = bytes;
  result.Tries = tries;
  return result;
}

// State of a report that holds a complete capture. A default ReportState is its counterpart: no
// complete capture and no findings, which the metrics show as a time of 0.
ReportState Complete(std::int64_t seconds, std::vector<Finding> findings) {
  ReportState state;
  state.HasComplete = true;
  state.LastCompleteSeconds = seconds;
  state.Findings = std::move(findings);
  return state;
}

TEST(CollectionMetrics, EachSiteAndTheRunInTheFamiliesOfTheFormat) {
  const std::vector<Site> sites = HostileSites();
  ASSERT_EQ(sites.size(), 4u);
  // Results, states and the expected arrays further down are matched to the sites by index alone,
  // so a site added to HostileSites needs an entry in each of them.
  const std::vector<SiteResult> results = {
      ResultOf(SiteEnd::Complete, CaptureOutcome::Complete, 21520, 11162, 1),
      ResultOf(SiteEnd::Failed, CaptureOutcome::PortNotOpened, 10004, 0, 2),
      ResultOf(SiteEnd::TimeLimit, CaptureOutcome::Stopped, 600000, 99999, 1),
      ResultOf(SiteEnd::Failed, CaptureOutcome::LoggerNotAnswering, 5423, 0, 1)};
  // 1709802303 is 2024-03-07 09:05:03 UTC, three seconds after the run's start below; 1709715903
  // is exactly a day (86,400 s) earlier. The second site failed in this run and still shows its
  // older capture, because this time comes from the report's state and not from the run's result.
  const std::vector<ReportState> states = {
      Complete(1709802303, {{FindingCode::Erased, 3}, {FindingCode::Full, 512}}),
      Complete(1709715903, {}), ReportState{}, ReportState{}};
  // The fields are taken as UTC: 09:05:00 gives 1709802300, and the end, 10 minutes and 1 second
  // later, gives 1709802901.
  CollectionFacts facts;
  facts.Started = {2024, 3, 7, 9, 5, 0};
  facts.Ended = {2024, 3, 7, 9, 15, 1};
  const std::string text = CollectionMetrics(facts, sites, results, states);
  const metrics::Scanned scanned = metrics::Scan(text);
  ASSERT_EQ(scanned.Error, "") << text;

  // The list is compared whole and in order, so a family that is added, dropped or moved fails
  // here and has to be entered in its place.
  const std::vector<std::string> families = {
      "quorvane_collection_start_timestamp_seconds",
      "quorvane_collection_end_timestamp_seconds",
      "quorvane_collection_sites",
      "quorvane_site_last_complete_capture_timestamp_seconds",
      "quorvane_site_findings",
      "quorvane_site_run_outcome",
      "quorvane_site_run_duration_seconds",
      "quorvane_site_run_bytes",
      "quorvane_site_run_tries"};
  EXPECT_EQ(scanned.Order, families);
  for (const auto& [name, family] : scanned.Families) {
    EXPECT_EQ(family.Type, "gauge") << name;
    EXPECT_FALSE(family.Help.empty()) << name;
  }
  EXPECT_EQ(scanned.Value("quorvane_collection_start_timestamp_seconds", {}), 1709802300);
  EXPECT_EQ(scanned.Value("quorvane_collection_end_timestamp_seconds", {}), 1709802901);

  // Every outcome the table names is counted, those no site had as 0.
  double counted = 0;
  // The sum shows that no site is counted twice or left out: complete, port not opened, time limit
  // and logger not answering have one site each, and the remaining names add 0. A missing series
  // stops the test before it is dereferenced.
  for (const std::string_view outcome : SiteOutcomeNames()) {
    const auto count =
        scanned.Value("quorvane_collection_sites", {{"outcome", std::string(outcome)}});
    ASSERT_TRUE(count) << outcome;
    counted += *count;
  }
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(scanned.Value("quorvane_collection_sites", {{"outcome", "logger not answering"}}), 1);
  EXPECT_EQ(scanned.Value("quorvane_collection_sites", {{"outcome", "time limit"}}), 1);
  EXPECT_EQ(scanned.Value("quorvane_collection_sites", {{"outcome", "connection lost"}}), 0);

  // The labels read back as the sites file names the sites: quotes, backslashes, a brace, bidi
  // characters, a line separator and 5,000 characters.
  const std::vector<Labels> labels = {{{"site", "North Weir"}, {"folder", "river"}},
                                      {{"site", "Pump \"3\" \\ } 1"}},
                                      {{"site", "a\u202Eb\u2028c"}, {"folder", "pumps/east"}},
                                      {{"site", kLongName}}};
  // Durations are exported in seconds from milliseconds, so 21520 becomes 21.52. The comparison is
  // exact: the printed text must parse back to the same double as the literal.
  const double seconds[] = {21.52, 10.004, 600, 5.423};
  const double bytes[] = {11162, 0, 99999, 0};
  const double tries[] = {1, 2, 1, 1};
  // The last two sites have no complete capture; their series is still present, with the value 0.
  const double last[] = {1709802303, 1709715903, 0, 0};
  const char* outcomes[] = {"complete", "port not opened", "time limit", "logger not answering"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scanned.Value("quorvane_site_run_duration_seconds", labels[i]), seconds[i]);
    EXPECT_EQ(scanned.Value("quorvane_site_run_bytes", labels[i]), bytes[i]);
    EXPECT_EQ(scanned.Value("quorvane_site_run_tries", labels[i]), tries[i]);
    EXPECT_EQ(scanned.Value("quorvane_site_last_complete_capture_timestamp_seconds", labels[i]),
              last[i]);
    // A site's outcome is spread over one series for each name, 1 for the one that happened and 0
    // for the others, so the values of a site must add up to 1.
    double ones = 0;
    for (const std::string_view outcome : SiteOutcomeNames()) {
      Labels with = labels[i];
      with["outcome"] = std::string(outcome);
      const auto value = scanned.Value("quorvane_site_run_outcome", with);
      ASSERT_TRUE(value) << outcome;
      EXPECT_EQ(*value, outcome == outcomes[i] ? 1 : 0) << outcome;
      ones += *value;
    }
    EXPECT_EQ(ones, 1);
    // The index is cast straight to the enumeration, so the codes must run from 0 to kFindingCodes
    // - 1 without a gap. Only the presence of each series is checked here; sites without findings
    // must have them too.
    for (std::size_t code = 0; code < kFindingCodes; ++code) {
      Labels with = labels[i];
      with["code"] = FindingCodeName(static_cast<FindingCode>(code));
      EXPECT_TRUE(scanned.Value("quorvane_site_findings", with)) << with["code"];
    }
  }
  EXPECT_EQ(scanned.Value("quorvane_site_findings",
                          {{"site", "North Weir"}, {"folder", "river"}, {"code", "full"}}),
            512);
  EXPECT_EQ(scanned.Value("quorvane_site_findings",
                          {{"site", "North Weir"}, {"folder", "river"}, {"code", "erased"}}),
            3);
  EXPECT_EQ(scanned.Value("quorvane_site_findings",
                          {{"site", "North Weir"}, {"folder", "river"}, {"code", "gone"}}),
            0);
}

// The states of the sites' reports, each read in its held folder: a report of its own history,
// none for a site without one, and none through a link planted at a report's name.
TEST(CollectionMetrics, EachSitesReportIsReadInItsFolderWithoutFollowingALink) {
  ScratchFolder scratch("metrics");
  const SitesList list =
      ReadSitesList("site,port,folder\nA,/dev/null,river\nB,/dev/zero,\nC,/dev/full,river\n");
  ASSERT_TRUE(list.Problems.empty());
  FolderHandle top;
  std::string reason;
  ASSERT_TRUE(FolderHandle::OpenOrMake(scratch / "reports", top, reason)) << reason;
  SiteFolders folders;
  std::vector<std::string> refusals;
  // This has to come before the reports are written: an ofstream makes no folders, and nothing
  // else in the test makes "river".
  ASSERT_TRUE(folders.Prepare(list.Sites, top, refusals));
  // A minimal report block that counts as complete. Its header date is day, month, year, so
  // 07\03\2024 09:05:03 is read as 1709802303.
  const std::string block =
      "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n\r\nAudit Log.\r\n";
  // The stream is a temporary, closed at the end of the statement, so the content is in the file
  // before the states are read. Binary mode keeps the \r\n as written.
  std::ofstream(scratch / "reports/river/A.txt", std::ios::binary) << block;
  // The link's target holds the same complete block. Following the link would therefore give C a
  // complete state, which the last check would catch.
  std::ofstream(scratch / "elsewhere.txt", std::ios::binary) << block;
  ASSERT_EQ(symlink((scratch / "elsewhere.txt").c_str(), (scratch / "reports/river/C.txt").c_str()),
            0);
  std::vector<std::string> problems;
  const std::vector<ReportState> states = StatesOfSiteReports(list.Sites, folders, problems);
  // Neither B's absent report nor the link at C's name counts as a problem to tell the user about;
  // both simply give the empty state.
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[0].HasComplete);
  EXPECT_EQ(states[0].LastCompleteSeconds, 1709802303);
  EXPECT_EQ(states[1], ReportState{});
  EXPECT_EQ(states[2], ReportState{}) << "the link is not followed";
}

// Joins the full list of sites with the results of those collected, keyed by report name. A site
// that listens is shown as "calls in" whether or not it called, and a site outside the run keeps
// its device but has an empty outcome.
TEST(OverviewSites, ASiteThatCallsInIsSaidToAndItsOutcomeIsThisRuns) {
  const SitesList list = ReadSitesList(
      "site,port,id\n"
      "East,listen://:7200,rtu-east\n"
      "West,listen://:7200,rtu-west\n"
      "Weir,tcp://127.0.0.1:4001,\n");
  ASSERT_TRUE(list.Problems.empty()) << list.Problems.front().What;
  std::vector<SiteResult> results(2);
  results[0].Outcome = SiteEnd::DidNotCall;
  results[1].Outcome = SiteEnd::Complete;
  results[1].Last.Outcome = CaptureOutcome::Complete;
  results[1].Device = "127.0.0.1:40112";
  // The results match this shorter list by index, not the whole sites file; Weir is left out on
  // purpose.
  const std::vector<Site> collected(list.Sites.begin(), list.Sites.begin() + 2);
  const OverviewSites sites = SitesOfTheOverview(list.Sites, collected, results);
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites.at("East.txt").Device, "calls in");
  EXPECT_EQ(sites.at("East.txt").Outcome, "did not call");
  EXPECT_EQ(sites.at("West.txt").Device, "calls in") << "not the address the call came from";
  EXPECT_EQ(sites.at("West.txt").Outcome, "complete");
  EXPECT_EQ(sites.at("Weir.txt").Device, "tcp://127.0.0.1:4001");
  EXPECT_TRUE(sites.at("Weir.txt").Outcome.empty()) << "not collected in this run";
}

}  // namespace

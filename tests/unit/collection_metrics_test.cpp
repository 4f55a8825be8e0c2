// A collection's metrics: the families the format's conventions name, each site labelled as the
// sites file names it (and by its folder where it has one) whatever the name holds, this run's
// figures and every outcome of the table of outcomes, and the state of each site's report read
// from the end of it in its held folder, a link there never followed.
#include "collect/collection_metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "quorvane_version.h"
#include "tests/support/metrics_scan.h"
#include "tests/support/scratch_folder.h"

namespace {

using Labels = std::map<std::string, std::string>;

// Goes into the sites file and is looked up again as a label, so a name shortened anywhere on the
// way makes the lookup miss.
const std::string kLongName(5000, 'n');

std::vector<Site> HostileSites() {
  const SitesList list = ReadSitesList(
      "site,port,folder\n"
      "North Weir,/dev/ttyUSB0,river\n"
      "\"Pump \"\"3\"\" \\ } 1\",tcp://127.0.0.1:4001,\n"
      "a\u202Eb\u2028c,rfc2217://127.0.0.1:4002,pumps/east\n" +
      kLongName + ",COM3,\n");
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The streamed front() runs only when the check fails, which is when there is a problem to show.
  EXPECT_TRUE(list.Problems.empty()) << list.Problems.front().What;
  return list.Sites;
}

// The end and the last capture's outcome are set apart because the outcome reported draws on both:
// Failed with PortNotOpened is expected as port_not_opened, while TimeLimit with Stopped is
// expected as time_limit. The time is given in milliseconds, though the metric is in seconds.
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

// Sets HasComplete together with the time, so the site counts as completed at least once. Finding
// codes left out of the list are still expected as series with the value 0.
ReportState Complete(std::int64_t seconds, std::vector<Finding> findings) {
  ReportState state;
  state.HasComplete = true;
  state.LastCompleteSeconds = seconds;
  state.Findings = std::move(findings);
  return state;
}

// Four sites with four different outcomes go through CollectionMetrics, and the text is read back
// by the scanner, so the checks are on parsed series and not on the layout of the text.
TEST(CollectionMetrics, EachSiteAndTheRunInTheFamiliesOfTheFormat) {
  const std::vector<Site> sites = HostileSites();
  ASSERT_EQ(sites.size(), 4u);
  const std::vector<SiteResult> results = {
      ResultOf(SiteEnd::Complete, CaptureOutcome::Complete, 21520, 11162, 1),
      ResultOf(SiteEnd::Failed, CaptureOutcome::PortNotOpened, 10004, 0, 2),
      ResultOf(SiteEnd::TimeLimit, CaptureOutcome::Stopped, 600000, 99999, 1),
      ResultOf(SiteEnd::Failed, CaptureOutcome::LoggerNotAnswering, 5423, 0, 1)};
  // What a report holds is independent of this run: the second site failed now, yet its report has
  // a complete capture from 86,400 seconds, one day, before the first site's. The last two states
  // are empty, which stands for sites that never completed.
  const std::vector<ReportState> states = {
      Complete(1709802303, {{FindingCode::Erased, 3}, {FindingCode::Full, 512}}),
      Complete(1709715903, {}), ReportState{}, ReportState{}};
  CollectionFacts facts;
  // The run lasts from 09:05:00 to 09:15:01, 601 seconds, so the end expected below is 1709802300
  // + 601 = 1709802901.
  facts.Started = {2024, 3, 7, 9, 5, 0};
  facts.Ended = {2024, 3, 7, 9, 15, 1};
  const std::string text = CollectionMetrics(facts, sites, results, states);
  const metrics::Scanned scanned = metrics::Scan(text);
  ASSERT_EQ(scanned.Error, "") << text;

  const std::vector<std::string> families = {
      "quorvane_build_info",
      "quorvane_collection_start_timestamp_seconds",
      "quorvane_collection_end_timestamp_seconds",
      "quorvane_collection_sites",
      "quorvane_site_ever_completed",
      "quorvane_site_last_complete_capture_timestamp_seconds",
      "quorvane_site_findings",
      "quorvane_site_run_outcome",
      "quorvane_site_run_duration_seconds",
      "quorvane_site_run_bytes",
      "quorvane_site_run_tries"};
  // Compares the whole list in order, so a family added, dropped or moved must be changed here
  // too.
  EXPECT_EQ(scanned.Order, families);
  for (const auto& [name, family] : scanned.Families) {
    EXPECT_EQ(family.Type, "gauge") << name;
    EXPECT_FALSE(family.Help.empty()) << name;
  }
  EXPECT_EQ(scanned.Value("quorvane_build_info", {{"version", kVersion}}), 1);
  EXPECT_EQ(scanned.Value("quorvane_collection_start_timestamp_seconds", {}), 1709802300);
  EXPECT_EQ(scanned.Value("quorvane_collection_end_timestamp_seconds", {}), 1709802901);

  // Every outcome the table names is counted, those no site had as 0, each as its words in
  // snake_case, the words in the help.
  double counted = 0;
  for (const std::string_view outcome : SiteOutcomeNames()) {
    const auto count =
        scanned.Value("quorvane_collection_sites", {{"outcome", SnakeCase(outcome)}});
    ASSERT_TRUE(count) << outcome;
    counted += *count;
  }
  // The counts add up to the number of sites, so no site is left out or counted under two
  // outcomes.
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(scanned.Value("quorvane_collection_sites", {{"outcome", "logger_not_answering"}}), 1);
  EXPECT_EQ(scanned.Value("quorvane_collection_sites", {{"outcome", "time_limit"}}), 1);
  // Value gives an optional, and an empty one does not equal 0: this passes only if the series is
  // written out with a zero.
  EXPECT_EQ(scanned.Value("quorvane_collection_sites", {{"outcome", "connection_lost"}}), 0);
  for (const char* family : {"quorvane_collection_sites", "quorvane_site_run_outcome"}) {
    const std::string& help = scanned.Families.at(family).Help;
    EXPECT_NE(help.find("port_not_opened (\"port not opened\")"), std::string::npos) << help;
    EXPECT_NE(help.find("did_not_call (\"did not call\")"), std::string::npos) << help;
  }
  EXPECT_NE(scanned.Families.at("quorvane_site_findings")
                .Help.find("impossible_time (\"impossible-time\")"),
            std::string::npos);

  // The labels read back as the sites file names the sites: quotes, backslashes, a brace, bidi
  // characters, a line separator and 5,000 characters.
  const std::vector<Labels> labels = {{{"site", "North Weir"}, {"folder", "river"}},
                                      {{"site", "Pump \"3\" \\ } 1"}},
                                      {{"site", "a\u202Eb\u2028c"}, {"folder", "pumps/east"}},
                                      {{"site", kLongName}}};
  // The milliseconds given above divided by 1,000, so 21520 becomes 21.52. EXPECT_EQ compares
  // doubles exactly, so the text must read back as the very same number.
  const double seconds[] = {21.52, 10.004, 600, 5.423};
  const double bytes[] = {11162, 0, 99999, 0};
  const double tries[] = {1, 2, 1, 1};
  // A site whose report holds no complete capture has no time: it never completed.
  const std::optional<double> last[] = {1709802303, 1709715903, std::nullopt, std::nullopt};
  const char* outcomes[] = {"complete", "port_not_opened", "time_limit", "logger_not_answering"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scanned.Value("quorvane_site_run_duration_seconds", labels[i]), seconds[i]);
    EXPECT_EQ(scanned.Value("quorvane_site_run_bytes", labels[i]), bytes[i]);
    EXPECT_EQ(scanned.Value("quorvane_site_run_tries", labels[i]), tries[i]);
    // For the last two sites this passes only when the series is absent, since a written 0 would
    // read as a capture in 1970. The next check wants their ever_completed series present and 0.
    EXPECT_EQ(scanned.Value("quorvane_site_last_complete_capture_timestamp_seconds", labels[i]),
              last[i]);
    EXPECT_EQ(scanned.Value("quorvane_site_ever_completed", labels[i]), last[i] ? 1 : 0);
    double ones = 0;
    for (const std::string_view outcome : SiteOutcomeNames()) {
      Labels with = labels[i];
      with["outcome"] = SnakeCase(outcome);
      const auto value = scanned.Value("quorvane_site_run_outcome", with);
      ASSERT_TRUE(value) << outcome;
      EXPECT_EQ(*value, SnakeCase(outcome) == outcomes[i] ? 1 : 0) << outcome;
      ones += *value;
    }
    // One outcome holds per site: for the second site port_not_opened is 1 and the others are 0.
    EXPECT_EQ(ones, 1);
    for (std::size_t code = 0; code < kFindingCodes; ++code) {
      Labels with = labels[i];
      with["code"] = SnakeCase(FindingCodeName(static_cast<FindingCode>(code)));
      // Tests that the series exists, not its value: an optional holding 0 is still true. Sites
      // with an empty state must have the series for each code as well.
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

// Labels given for every series (a shard's) follow each sample's own, in every family, the
// run's too, escaped as the format requires: two shards' metrics share no series.
TEST(CollectionMetrics, ALabelOnEverySeriesSoThatShardsShareAFolder) {
  const SitesList list = ReadSitesList("site,port\nA,/dev/null\n");
  ASSERT_TRUE(list.Problems.empty());
  const std::vector<SiteResult> results = {
      ResultOf(SiteEnd::Complete, CaptureOutcome::Complete, 1000, 100, 1)};
  const std::vector<ReportState> states = {Complete(1709802303, {})};
  // A quote, a backslash, a brace and a line feed must survive escaping, while the byte FF, which
  // is not valid UTF-8, is expected back as the replacement character U+FFFD (EF BF BD).
  const std::string hostile = "2\" \\ }\n\xFF";
  const std::vector<MetricLabel> shard = {{"shard", hostile}, {"dc", "east"}};
  const metrics::Scanned scanned =
      metrics::Scan(CollectionMetrics({}, list.Sites, results, states, shard));
  ASSERT_EQ(scanned.Error, "");
  std::size_t samples = 0;
  for (const auto& [name, family] : scanned.Families) {
    for (const metrics::Sample& sample : family.Samples) {
      EXPECT_EQ(sample.Labels.at("shard"), "2\" \\ }\n\xEF\xBF\xBD") << name;
      EXPECT_EQ(sample.Labels.at("dc"), "east") << name;
      ++samples;
    }
  }
  // Without this the loops above would pass on a text with no samples at all.
  EXPECT_GT(samples, 20u);
  EXPECT_EQ(scanned.Value("quorvane_site_last_complete_capture_timestamp_seconds",
                          {{"site", "A"}, {"shard", "2\" \\ }\n\xEF\xBF\xBD"}, {"dc", "east"}}),
            1709802303);
  const metrics::Scanned other = metrics::Scan(
      CollectionMetrics({}, list.Sites, results, states, std::vector<MetricLabel>{{"shard", "3"}}));
  EXPECT_EQ(scanned.Families.at("quorvane_site_findings").Help,
            other.Families.at("quorvane_site_findings").Help)
      << "shards' help the same, as node_exporter requires of one family in two files";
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
  // Must come before the reports are written: the river folder has to exist by then, as an
  // ofstream creates a file but not its folder.
  ASSERT_TRUE(folders.Prepare(list.Sites, top, refusals));
  // The date is day, month, year: 7 March 2024 at 09:05:03, which taken as UTC is the 1709802303
  // expected below.
  const std::string block =
      "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n\r\nAudit Log.\r\n";
  std::ofstream(scratch / "reports/river/A.txt", std::ios::binary) << block;
  // Holds the same complete capture as A's report, so if C's link were followed, C's state would
  // show a capture instead of staying empty.
  std::ofstream(scratch / "elsewhere.txt", std::ios::binary) << block;
  ASSERT_EQ(symlink((scratch / "elsewhere.txt").c_str(), (scratch / "reports/river/C.txt").c_str()),
            0);
  std::vector<std::string> problems;
  const std::vector<ReportState> states = StatesOfSiteReports(list.Sites, folders, problems);
  // Neither B's missing report nor the link at C's name is listed as a problem; both just give an
  // empty state.
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[0].HasComplete);
  EXPECT_EQ(states[0].LastCompleteSeconds, 1709802303);
  EXPECT_EQ(states[1], ReportState{});
  EXPECT_EQ(states[2], ReportState{}) << "the link is not followed";
}

// The overview covers the whole sites file, keyed by report name, while outcomes come only from
// the sites collected in this run. East and West share a listening port and differ by id.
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
  // Only the first two sites were collected, in the same order as the two results; Weir is left
  // out, yet must still appear among the three with its device and an empty outcome.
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

// What each outcome of a capture comes to: the exit status of quorvane-cli, a collection's site
// and its name, whether the report got a block; and a collection's exit status.
#include "capture/capture_outcomes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_stop_request.h"

namespace {

// One row of the table: an outcome and the four answers it must give. Site is also passed to
// SiteOutcomeName, so it is input as well as expectation.
struct Meaning {
  CaptureOutcome Outcome;
  int ExitStatus;
  SiteEnd Site;
  std::string SiteName;
  // True for ReportNotWritten and false for ReportNotOpened, which otherwise give the same
  // answers.
  bool WroteReport;
};

class Outcomes : public testing::TestWithParam<Meaning> {};

// The name is asked for with the row's own Site, not with what SiteEndOf returned, so a wrong
// SiteEndOf fails its own line and leaves the name's check meaningful.
TEST_P(Outcomes, MeanWhatTheProgramsSay) {
  const Meaning& row = GetParam();
  EXPECT_EQ(ExitStatusOf(row.Outcome), row.ExitStatus);
  EXPECT_EQ(SiteEndOf(row.Outcome), row.Site);
  EXPECT_EQ(SiteOutcomeName(row.Site, row.Outcome), row.SiteName);
  EXPECT_EQ(WroteReport(row.Outcome), row.WroteReport);
}

// Stopped expects a bare 128, the base to which a signal's number is added, so these rows hold
// only while no stop request is set.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    testing::Values(
        Meaning{CaptureOutcome::Complete, 0, SiteEnd::Complete, "complete", true},
        Meaning{CaptureOutcome::ReportNotOpened, 2, SiteEnd::ReportNotWritten, "report not written",
                false},
        Meaning{CaptureOutcome::ReportNotWritten, 2, SiteEnd::ReportNotWritten,
                "report not written", true},
        Meaning{CaptureOutcome::PortNotOpened, 3, SiteEnd::Failed, "port not opened", true},
        Meaning{CaptureOutcome::LoggerNotAnswering, 4, SiteEnd::Failed, "logger not answering",
                true},
        Meaning{CaptureOutcome::ConnectionLost, 4, SiteEnd::Failed, "connection lost", true},
        Meaning{CaptureOutcome::NotRun, 4, SiteEnd::Failed, "logger not answering", false},
        Meaning{CaptureOutcome::Cancelled, 4, SiteEnd::Stopped, "stopped", false},
        Meaning{CaptureOutcome::Stopped, 128, SiteEnd::Stopped, "stopped", false}));

// With a stop requested, a stopped capture gives 128 plus the signal, 143 where SIGTERM is 15. A
// complete capture still gives 0, but a collection carries the signal even when its one site is
// complete.
TEST(Outcomes, AStopRequestsExitStatusCarriesItsSignal) {
  ScopedStopRequest stop;
  stop.Request(SIGTERM);
  EXPECT_EQ(ExitStatusOf(CaptureOutcome::Stopped), 128 + SIGTERM);
  EXPECT_EQ(ExitStatusOf(CaptureOutcome::Complete), 0);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Complete}), 128 + SIGTERM);
}

// A site's end names it whatever its last try was; a failed one by its try.
TEST(Outcomes, ATimeLimitOrAStopNamesTheSiteWhateverItsLastTry) {
  EXPECT_EQ(std::string(SiteOutcomeName(SiteEnd::TimeLimit, CaptureOutcome::Stopped)),
            "time limit");
  EXPECT_EQ(std::string(SiteOutcomeName(SiteEnd::TimeLimit, CaptureOutcome::PortNotOpened)),
            "time limit");
  EXPECT_EQ(std::string(SiteOutcomeName(SiteEnd::Stopped, CaptureOutcome::PortNotOpened)),
            "stopped");
}

// What a count of sites by outcome counts: every name a site's end can have, each once, the
// table's outcomes first.
TEST(Outcomes, EveryNameASiteCanHaveIsNamedOnce) {
  const std::vector<std::string_view> names = SiteOutcomeNames();
  // Both lists are written out by hand, so a new enumerator is tested only once it is added here.
  const SiteEnd ends[] = {SiteEnd::Complete,  SiteEnd::Failed,  SiteEnd::ReportNotWritten,
                          SiteEnd::TimeLimit, SiteEnd::Stopped, SiteEnd::DidNotCall};
  const CaptureOutcome outcomes[] = {CaptureOutcome::NotRun,
                                     CaptureOutcome::Cancelled,
                                     CaptureOutcome::Complete,
                                     CaptureOutcome::ReportNotOpened,
                                     CaptureOutcome::ReportNotWritten,
                                     CaptureOutcome::PortNotOpened,
                                     CaptureOutcome::LoggerNotAnswering,
                                     CaptureOutcome::ConnectionLost,
                                     CaptureOutcome::Stopped};
  // Pairs the six ends with the nine outcomes, 54 in all, including pairs SiteEndOf does not give,
  // such as Complete with PortNotOpened. A count of 0 means a name is missing, 2 that it is listed
  // twice.
  for (const SiteEnd end : ends) {
    for (const CaptureOutcome outcome : outcomes) {
      const std::string_view name = SiteOutcomeName(end, outcome);
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
  }
  // The order is checked too. Nine outcomes give six names, as two pairs of outcomes share a name
  // besides the two for the report; the last two names belong to ends alone.
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "logger not answering", "stopped", "complete", "report not written",
                       "port not opened", "connection lost", "time limit", "did not call"}));
}

// The worst is not the highest number: 2 for a report not written wins over 4, wherever it stands
// among the sites. No sites at all give 0.
TEST(Outcomes, ACollectionsStatusIsItsWorstSiteAReportNotWrittenFirst) {
  EXPECT_EQ(CollectionExitStatus({}), 0);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Complete, SiteEnd::Complete}), 0);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Complete, SiteEnd::Failed}), 4);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::TimeLimit, SiteEnd::Complete}), 4);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Stopped}), 4);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Failed, SiteEnd::ReportNotWritten, SiteEnd::Failed}), 2);
}

}  // namespace

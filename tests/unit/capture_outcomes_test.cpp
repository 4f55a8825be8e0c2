// What each outcome of a capture comes to: the exit status of quorvane-cli, a collection's site
// and its name, whether the report got a block; and a collection's exit status.
#include "capture/capture_outcomes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/scoped_stop_request.h"

namespace {

struct Meaning {
  CaptureOutcome Outcome;
  int ExitStatus;
  SiteEnd Site;
  std::string SiteName;
  bool WroteReport;
};

class Outcomes : public testing::TestWithParam<Meaning> {};

TEST_P(Outcomes, MeanWhatTheProgramsSay) {
  const Meaning& row = GetParam();
  EXPECT_EQ(ExitStatusOf(row.Outcome), row.ExitStatus);
  EXPECT_EQ(SiteEndOf(row.Outcome), row.Site);
  EXPECT_EQ(SiteOutcomeName(row.Site, row.Outcome), row.SiteName);
  EXPECT_EQ(WroteReport(row.Outcome), row.WroteReport);
}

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

TEST(Outcomes, ACollectionsStatusIsItsWorstSiteAReportNotWrittenFirst) {
  EXPECT_EQ(CollectionExitStatus({}), 0);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Complete, SiteEnd::Complete}), 0);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Complete, SiteEnd::Failed}), 4);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::TimeLimit, SiteEnd::Complete}), 4);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Stopped}), 4);
  EXPECT_EQ(CollectionExitStatus({SiteEnd::Failed, SiteEnd::ReportNotWritten, SiteEnd::Failed}), 2);
}

}  // namespace

// A collection on a terminal: its progress line and the table after it.
#include "app/collect_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/result_table.h"
#include "collect/sites.h"
#include "tests/support/fake_clock.h"

namespace {

// A collection's line: the slowest site opening its port before its first stage, a stage's
// title without the full stop some end in before the comma, names quoted as names are.
TEST(CollectProgress, TheLineBeforeTheFirstStageAndAfterATitleWithAFullStop) {
  ScopedFakeClock time;
  std::vector<Site> sites(2);
  sites[0].Name = "quick";
  sites[1].Name = "slow\u202Etxt.exe";
  CollectProgress progress(sites, 2, false);
  progress.SiteStarted(1, 1);
  const std::string opening = progress.Line(TickCount(), 0);
  EXPECT_EQ(opening.find("[0/2 done, 1 running] slowest 'slow'$'\\342\\200\\256''txt.exe' opening "
                         "its port, about "),
            0u)
      << opening;
  EXPECT_EQ(opening.find(" , "), std::string::npos) << opening;
  progress.SiteStage(1, kCaptureStages[0]);
  const std::string first = progress.Line(TickCount(), 0);
  EXPECT_NE(first.find("[1/7] Reading PDAC (9600), about "), std::string::npos) << first;
  progress.SiteStage(1, kCaptureStages[2]);
  EXPECT_NE(progress.Line(TickCount(), 0).find("[2/7] Reading PDAH, about "), std::string::npos);
  progress.SiteStage(1, kCaptureStages[3]);
  EXPECT_NE(progress.Line(TickCount(), 0).find("[3/7] Reading Memory 0300, about "),
            std::string::npos);
}

// The slowest stays while the others run alike, and changes when another is clearly slower or
// it ends; the estimate counts down while the sites run as foreseen.
TEST(CollectProgress, TheSlowestStaysAndTheEstimateCountsDown) {
  ScopedFakeClock time;
  std::vector<Site> sites(3);
  sites[0].Name = "a";
  sites[1].Name = "b";
  sites[2].Name = "c";
  CollectProgress progress(sites, 2, false);
  progress.SiteStarted(0, 1);
  progress.SiteStarted(1, 1);
  progress.SiteStage(0, kCaptureStages[3]);
  time.Fake.Advance(10);
  progress.SiteStage(1, kCaptureStages[3]);
  const auto slowest = [&] {
    const std::string line = progress.Line(TickCount(), 0);
    const std::size_t at = line.find("slowest ");
    return at == std::string::npos ? std::string() : line.substr(at + 8, 1);
  };
  const auto left = [&] {
    const std::string line = progress.Line(TickCount(), 0);
    const std::size_t at = line.find(", about ");
    EXPECT_NE(at, std::string::npos) << line;
    const std::string clock = line.substr(at + 8, line.find(" left") - at - 8);
    return std::stoi(clock.substr(0, clock.find(':'))) * 60 +
           std::stoi(clock.substr(clock.find(':') + 1));
  };
  const std::string first = slowest();
  int before = left();
  // The two take turns by a few characters: the slowest named stays.
  std::uint64_t bytes[2] = {4828, 4828};
  for (int i = 0; i < 40; ++i) {
    time.Fake.Advance(100);
    const std::size_t site = static_cast<std::size_t>(i % 2);
    bytes[site] += 100;
    progress.SiteBytes(site, bytes[site]);
    EXPECT_EQ(slowest(), first) << i;
    const int now = left();
    EXPECT_LE(now, before) << "counts down, " << i;
    before = now;
  }
  // Stages come as copies from the collection's threads: still the same stage.
  const CaptureStage copy = kCaptureStages[7];
  CaptureProgressLine ofACopy;
  ofACopy.StageBegins(copy, TickCount());
  CaptureProgressLine ofTheRow;
  ofTheRow.StageBegins(kCaptureStages[7], TickCount());
  EXPECT_EQ(ofACopy.MillisecondsLeft(TickCount()), ofTheRow.MillisecondsLeft(TickCount()));
  // The other falls clearly behind: it is the slowest now.
  const std::size_t other = first == "a" ? 1 : 0;
  const CaptureStage second = kCaptureStages[2];
  const CaptureStage last = kCaptureStages[7];
  progress.SiteStage(other, second);
  progress.SiteStage(1 - other, last);
  EXPECT_EQ(slowest(), other == 0 ? "a" : "b");
  progress.SiteEnded(other, SiteResult());
  EXPECT_EQ(slowest(), other == 0 ? "b" : "a") << "the slowest ended";
}

// While a site waits for its call no estimate holds: the line says when the window closes,
// counting down; once no site waits, the estimate is back.
TEST(CollectProgress, SitesAwaitingCallsShowTheWindowsEnd) {
  ScopedFakeClock time;
  SitesList list = ReadSitesList("site,port\nCaller,listen://:7100\nCable,/dev/ttyS0\n");
  ASSERT_TRUE(list.Problems.empty());
  CollectProgress progress(list.Sites, 2, false, 30 * 60'000);
  progress.SiteStarted(1, 1);
  progress.SiteStage(1, kCaptureStages[3]);
  const std::string waiting = progress.Line(TickCount(), 0);
  EXPECT_NE(waiting.find("[0/2 done, 1 running, 1 awaiting calls] slowest Cable "),
            std::string::npos)
      << waiting;
  EXPECT_NE(waiting.find(", the call window closes in 30:00"), std::string::npos) << waiting;
  EXPECT_EQ(waiting.find("about"), std::string::npos) << waiting;
  time.Fake.Advance(61'000);
  EXPECT_NE(progress.Line(TickCount(), 0).find("closes in 28:59"), std::string::npos);
  progress.SiteStarted(0, 1);
  const std::string called = progress.Line(TickCount(), 0);
  EXPECT_NE(called.find("[0/2 done, 2 running] "), std::string::npos) << called;
  EXPECT_NE(called.find(" left"), std::string::npos) << called;
}

SiteResult Ended(SiteResult::End end, CaptureOutcome outcome, std::string reason = {}) {
  SiteResult result;
  result.Outcome = end;
  result.Last.Outcome = outcome;
  result.Last.Reason = std::move(reason);
  result.StageReached = end == SiteResult::End::Complete ? 7 : 0;
  result.Bytes = end == SiteResult::End::Complete ? 30'456 : 0;
  result.Milliseconds = 21'800;
  result.Tries = 1;
  return result;
}

// The table of ordinary sites is as it was; a failed site's row ends with the first line of
// its reason; a name of a megabyte is cut; nothing after the last word of a row.
TEST(CollectProgress, TheTableGivesTheReasonOfAFailedSite) {
  std::vector<Site> sites(3);
  sites[0].Name = "North pump";
  sites[0].ReportName = "North_pump.txt";
  sites[1].Name = "Weir";
  sites[1].ReportName = "Weir.txt";
  sites[2].Name = "Gone";
  sites[2].ReportName = "Gone.txt";
  const SiteResult complete = Ended(SiteResult::End::Complete, CaptureOutcome::Complete);
  const std::vector<std::string> ordinary = ResultTable({sites[0], sites[1]}, {complete, complete});
  EXPECT_EQ(ordinary, (std::vector<std::string>{
                          "site          outcome   stage   bytes  time  tries  report",
                          "'North pump'  complete  7/7    30,456  0:21      1  North_pump.txt",
                          "Weir          complete  7/7    30,456  0:21      1  Weir.txt",
                      }));
  const std::vector<std::string> failed = ResultTable(
      sites, {complete, Ended(SiteResult::End::Failed, CaptureOutcome::LoggerNotAnswering),
              Ended(SiteResult::End::Failed, CaptureOutcome::PortNotOpened,
                    "connection refused (nothing listens there)\n\nThe device server was "
                    "'tcp://127.0.0.1:1'.")});
  ASSERT_EQ(failed.size(), 4u);
  EXPECT_EQ(failed[0],
            "site          outcome               stage   bytes  time  tries  report          "
            "reason");
  EXPECT_EQ(failed[1],
            "'North pump'  complete              7/7    30,456  0:21      1  "
            "North_pump.txt");
  EXPECT_EQ(failed[2], "Weir          logger not answering  0/7         0  0:21      1  Weir.txt");
  EXPECT_EQ(failed[3],
            "Gone          port not opened       0/7         0  0:21      1  Gone.txt"
            "        connection refused (nothing listens there)");

  std::vector<Site> huge(1);
  huge[0].Name = std::string(1 << 20, 'n');
  huge[0].ReportName = "n.txt";
  const std::vector<std::string> cut = ResultTable(huge, {complete});
  EXPECT_LT(cut[1].size(), 400u);
  EXPECT_NE(cut[1].find("nnn'..."), std::string::npos);
}

}  // namespace

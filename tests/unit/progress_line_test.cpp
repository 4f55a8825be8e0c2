// The progress line of a capture on a terminal: its words, and an estimate of the time left
// that is what the protocol's pauses still take, checked against a whole run in simulated time
// where the logger answers at once, so that the pauses are all the time there is.
#include "app/progress_line.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/collect_progress.h"
#include "app/console_progress.h"
#include "app/result_table.h"
#include "capture/capture_engine.h"
#include "serial/commport.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scratch_folder.h"

namespace {

// 74 command bytes after 101 ms each and seven silences of 2001 ms.
constexpr std::uint64_t kWholeRunMs = 74 * 101 + 7 * 2001;

TEST(ProgressLine, SaysTheStageTheBarTheBytesAndTheTimes) {
  CaptureProgressLine line;
  EXPECT_EQ(line.MillisecondsLeft(0), kWholeRunMs);
  line.StageBegins(kCaptureStages[0], 1000);
  EXPECT_EQ(line.MillisecondsLeft(1000), kWholeRunMs) << "the fallback is not foreseen";
  EXPECT_EQ(line.MillisecondsLeft(1500), kWholeRunMs - 500);
  EXPECT_EQ(line.MillisecondsLeft(1707), kWholeRunMs - 7 * 101) << "sent; waiting for silence";
  line.BytesRead(170, 2500);
  EXPECT_EQ(line.MillisecondsLeft(3000), kWholeRunMs - 7 * 101 - 500)
      << "the silence counts from the last reply line";
  EXPECT_EQ(line.MillisecondsLeft(9000), kWholeRunMs - 7 * 101 - 2001) << "the stage is over";
  line.StageBegins(kCaptureStages[3], 13000);
  line.BytesRead(4828, 13000);
  EXPECT_EQ(line.Text(13000),
            "[3/7] Reading Memory 0300  ####......  4,828 bytes  0:12, about 0:15 left");
  line.StageBegins(kCaptureStages[1], 2000);
  EXPECT_EQ(line.Text(2000).rfind("[1/7] Reading PDAC (19200).  ", 0), 0u);
  EXPECT_EQ(ClockTime(3723000), "1:02:03");
}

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

class RecordedLine : public testing::Test {
 protected:
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
  FakeLogger Logger{Wire, Devices.Settings["/test/logger"]};
  ScratchFolder Scratch{"progress"};
};

// A whole run: every redraw's estimate against the time the run then still took.
TEST_F(RecordedLine, TheEstimateIsWhatTheRunStillTakes) {
  Devices.Add("/test/logger", Wire);
  Logger.ReplyDelayMs = 0;
  Logger.MsPerByte = 0;
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  {
    ConsoleProgress progress(false, stream, true);
    COMMPORT port;
    MemoryImageBytes memory = {};
    int bytesRead = 0;
    CaptureEngine engine(port, memory, bytesRead);
    engine.AddListener(progress);
    ASSERT_EQ(engine.Capture(ResolvedDevice::Named("/test/logger"), Scratch / "report.txt").Outcome,
              CaptureOutcome::Complete);
  }
  const std::uint32_t end = TickCount();
  std::fclose(stream);
  const std::string out(text, size);
  std::free(text);
  // "\r[3/7] Reading ...  0:12, about 0:22 left\x1b[K" at each redraw.
  const std::regex redraw(
      "\r\\[(\\d)/7\\] [^\r]*  (\\d+):(\\d\\d), about (\\d+):(\\d\\d) left\x1b\\[K");
  std::size_t redraws = 0;
  int lastStage = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), redraw), done; it != done; ++it) {
    const auto& m = *it;
    const int stage = std::stoi(m[1]);
    EXPECT_GE(stage, lastStage) << "stages in order";
    lastStage = stage;
    const int elapsed = std::stoi(m[2]) * 60 + std::stoi(m[3]);
    const int left = std::stoi(m[4]) * 60 + std::stoi(m[5]);
    // The logger answers at once: the pauses are all the run takes, so elapsed and left add
    // up to the whole run (each cut to the second).
    EXPECT_LE(elapsed + left, static_cast<int>(end / 1000) + 1) << m[0];
    EXPECT_GE(elapsed + left + 2, static_cast<int>(kWholeRunMs / 1000)) << m[0];
    ++redraws;
  }
  EXPECT_GT(redraws, 7u);
  EXPECT_EQ(lastStage, 7);
  // Silence is noticed a read's wait (at most a quarter second) after it has lasted long enough.
  EXPECT_GE(end, kWholeRunMs) << "the run took the protocol's pauses";
  EXPECT_LE(end, kWholeRunMs + 7 * 250) << "and little more";
}

}  // namespace

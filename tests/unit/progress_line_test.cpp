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

#include "app/console_progress.h"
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

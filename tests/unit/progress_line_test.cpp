// The progress line of a capture on a terminal: its words, and an estimate of the time left
// that is a ceiling: checked against whole runs in simulated time, at every event of the run,
// as never less than what the run then still took, never much more, and never rising.
#include "app/progress_line.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/console_progress.h"
#include "capture/capture_engine.h"
#include "serial/commport.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scratch_folder.h"

namespace {

// The protocol's pauses alone: 74 command bytes after 101 ms each and seven silences of 2001 ms.
constexpr std::uint64_t kPausesMs = 74 * 101 + 7 * 2001;
// The usual replies' characters, at 9600 baud.
constexpr std::uint64_t kUsualCharacters = 170 + 178 + 4480 + 4480 + 1120 + 174 + 560;
constexpr std::uint64_t kUsualAt9600Ms = kUsualCharacters * 10 * 1000 / 9600;

TEST(ProgressLine, SaysTheStageTheBarTheBytesAndTheTimes) {
  CaptureProgressLine line;
  const std::uint64_t whole = line.MillisecondsLeft(0);
  EXPECT_EQ(whole, WholeCaptureCeilingMs());
  EXPECT_GE(whole, kPausesMs + kUsualAt9600Ms) << "the pauses and the replies at 9600 baud";
  EXPECT_LE(whole, kPausesMs + kUsualAt9600Ms + 5000) << "with little room to spare";
  line.StageBegins(kCaptureStages[0], 1000);
  EXPECT_EQ(line.MillisecondsLeft(1000), whole) << "the fallback is not foreseen";
  EXPECT_EQ(line.MillisecondsLeft(1500), whole - 500) << "sending";
  EXPECT_EQ(line.MillisecondsLeft(1707), whole - 7 * 101) << "sent; the reply to come";
  EXPECT_EQ(line.MillisecondsLeft(2500), whole - 7 * 101) << "nothing came yet";
  line.BytesRead(100, 2500);
  EXPECT_LT(line.MillisecondsLeft(2500), whole - 7 * 101 - 100)
      << "a hundred characters at 9600 baud came";
  line.BytesRead(200, 2700);
  EXPECT_EQ(line.MillisecondsLeft(3000) + 300, line.MillisecondsLeft(2700))
      << "the usual reply came: the silence counts from the last reply line";
  EXPECT_EQ(line.MillisecondsLeft(9000), line.MillisecondsLeft(20000)) << "the silence is over";
  line.StageBegins(kCaptureStages[3], 13000);
  line.BytesRead(4828, 13000);
  const std::string text = line.Text(13000);
  EXPECT_EQ(text.rfind("[3/7] Reading Memory 0300  ###.......  4,828 bytes  0:12, about 0:", 0), 0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 5), " left") << text;
  line.StageBegins(kCaptureStages[1], 2000);
  EXPECT_EQ(line.Text(2000).rfind("[1/7] Reading PDAC (19200).  ", 0), 0u);
  EXPECT_EQ(ClockTime(3723000), "1:02:03");
  EXPECT_EQ(ClockTimeLeft(14001), "0:15") << "time still to come is not cut to the second";
  EXPECT_EQ(ClockTimeLeft(14000), "0:14");
}

class RecordedLine : public testing::Test {
 protected:
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
  FakeLogger Logger{Wire, Devices.Settings["/test/logger"]};
  ScratchFolder Scratch{"progress"};
};

// The usual replies in lines of up to 70 characters.
void ReplyAsUsual(FakeLogger& logger) {
  for (std::size_t row = 0; row < kStageTableRows; ++row) {
    const CaptureStage& stage = kCaptureStages[row];
    const int characters = static_cast<int>(UsualReplyCharacters(stage));
    const int lines = (characters + 69) / 70;
    logger.Replies[stage.Command] = ReplyLines(lines, characters / lines);
  }
}

// A whole run: every redraw's estimate against the time the run then still took.
TEST_F(RecordedLine, TheEstimateIsWhatTheRunStillTakes) {
  Devices.Add("/test/logger", Wire);
  ReplyAsUsual(Logger);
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
    // The elapsed time is cut to the second, the time left made a whole second.
    EXPECT_GE(elapsed + left + 1, static_cast<int>(end / 1000)) << "never less: " << m[0];
    EXPECT_LE(elapsed + left, static_cast<int>(end / 1000) + 6) << "nor much more: " << m[0];
    ++redraws;
  }
  EXPECT_GT(redraws, 7u);
  EXPECT_EQ(lastStage, 7);
  // Silence is noticed a read's wait (at most a quarter second) after it has lasted long enough.
  EXPECT_GE(end, kPausesMs + kUsualCharacters) << "the run took the pauses and the replies";
  // The line ends come too, two characters of the 161 lines.
  EXPECT_LE(end, kPausesMs + kUsualCharacters + 2 * 161 + 7 * 250 + 7 * 20) << "and little more";
}

// The estimate at each event of a run, just before and just after the event is counted.
class EstimateRecorder final : public CaptureObserver {
 public:
  struct Estimate {
    std::uint32_t At;
    std::uint64_t Left;
  };

  void StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) override {
    Record();
    Line.StageBegins(stage, TickCount());
    Record();
  }
  void BytesRead(int total) override {
    Record();
    Line.BytesRead(static_cast<std::uint64_t>(total), TickCount());
    Record();
  }

  std::vector<Estimate> Estimates;

 private:
  void Record() {
    if (Started) Estimates.push_back({TickCount(), Line.MillisecondsLeft(TickCount())});
    Started = true;
  }

  CaptureProgressLine Line;
  bool Started = false;
};

struct Run {
  const char* Name;
  std::set<comm::DWORD> AnswersAt;
  std::uint32_t MsPerByte;
  std::uint64_t MostOverMs;  // how much more than the run then took the estimate may say
};

class EstimateOfARun : public RecordedLine, public testing::WithParamInterface<Run> {};

// Never less than what the run then still took, at most a few seconds more, never rising
// (between events it only falls): at 9600 baud a logger at about the line's pace (1 ms a
// character, the wire's 1.04 ms), and at 19200 after the silence at 9600 with every character
// at once.
TEST_P(EstimateOfARun, HoldsAndCountsDown) {
  Devices.Add("/test/logger", Wire);
  ReplyAsUsual(Logger);
  Logger.AnswersAt = GetParam().AnswersAt;
  Logger.MsPerByte = GetParam().MsPerByte;
  EstimateRecorder recorder;
  COMMPORT port;
  MemoryImageBytes memory = {};
  int bytesRead = 0;
  CaptureEngine engine(port, memory, bytesRead);
  engine.AddListener(recorder);
  ASSERT_EQ(engine.Capture(ResolvedDevice::Named("/test/logger"), Scratch / "report.txt").Outcome,
            CaptureOutcome::Complete);
  const std::uint32_t end = TickCount();
  ASSERT_GT(recorder.Estimates.size(), 100u);
  const std::uint32_t start = recorder.Estimates.front().At;
  std::uint64_t before = recorder.Estimates.front().Left;
  std::uint64_t mostOver = 0;
  for (const EstimateRecorder::Estimate& e : recorder.Estimates) {
    const std::uint64_t still = end - e.At;
    ASSERT_GE(e.Left, still) << "at " << e.At - start << " ms";
    mostOver = std::max(mostOver, e.Left - still);
    ASSERT_LE(e.Left, before) << "at " << e.At - start << " ms";
    before = e.Left;
  }
  EXPECT_LE(mostOver, GetParam().MostOverMs);
}

INSTANTIATE_TEST_SUITE_P(Runs, EstimateOfARun,
                         testing::Values(Run{"At9600", {9600}, 1, 7000},
                                         Run{"At19200", {19200}, 0, 16000}),
                         [](const testing::TestParamInfo<Run>& run) {
                           return std::string(run.param.Name);
                         });

}  // namespace

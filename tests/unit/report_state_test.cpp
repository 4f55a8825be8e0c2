// A report's state for the metrics, read from the end of the file: the same as a read of the
// whole file, for every history of complete and cut-short captures, whatever the first stretch
// read; and the same as the view's model says.
#include "report_data/report_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/report_format.h"
#include "platform/report_input.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_folder.h"

namespace {

// A header of day `day` (from 0) of 2024, or of a date that cannot exist.
std::string Header(unsigned day, bool impossible = false) {
  char text[80];
  std::snprintf(text, sizeof text, "\r\nLogger Diagnostic Data %02u\\%02u\\2024 %02u:30:00\r\n",
                impossible ? 31 : 1 + day % 28, impossible ? 2 : 1 + (day / 28) % 12, day % 24);
  return text;
}

// A number below `below`, of the test's own sequence.
unsigned Below(std::mt19937& random, unsigned below) {
  return static_cast<unsigned>(random() % below);
}

std::string AuditLineOf(unsigned entry) {
  AuditLine line;
  line.Year = 2023;
  line.Month = 1 + entry % 12;
  line.Day = 1 + entry % 28;
  line.Hour = entry % 24;
  line.Minute = entry % 60;
  line.Direction = entry % 7 == 0   ? AuditDirection::Neither
                   : entry % 2 == 0 ? AuditDirection::In
                                    : AuditDirection::Out;
  line.Numbers = {entry, 12, 0, 1, 255, 1000};
  line.Character = 'A';
  line.Text = "EVENT " + std::to_string(entry);
  return FormatAuditLine(line) + "\r\n";
}

// A history of `blocks` visits, each complete or cut short; a complete one holds a run of the
// logger's entries (some gone since the one before, some repeated, a few of month 13).
std::string History(std::mt19937& random, unsigned blocks) {
  std::string report;
  for (unsigned b = 0; b < blocks; ++b) {
    report += Header(b, Below(random, 23) == 0);
    const unsigned replies = 1 + Below(random, 40);
    for (unsigned r = 0; r < replies; ++r) report += "REPLY LINE " + std::to_string(r) + "\r\n";
    if (Below(random, 3) == 0) continue;  // cut short
    report += "\r\nAudit Log.\r\n";
    const unsigned first = Below(random, 10);
    const unsigned count = Below(random, 60);
    for (unsigned e = first; e < first + count; ++e) {
      report += AuditLineOf(e);
      if (Below(random, 17) == 0) report += AuditLineOf(e);
    }
    if (Below(random, 5) == 0)
      report += "2023-13-01 00:00In ,  1, 12,A,  0,  1,255,1000,      BAD MONTH\r\n";
  }
  return report;
}

ReportState StateOfWhole(const std::string& report) {
  ReportStateWatch watch;
  ReadBytesInto(report, watch);
  return watch.State();
}

ReportState StateFromTheEnd(const std::string& path, std::uint64_t firstStretch) {
  ReportInput input;
  std::string reason;
  EXPECT_TRUE(input.OpenRegularFile(path, reason)) << reason;
  ReportState state;
  EXPECT_TRUE(ReadReportState(input, state, reason, firstStretch)) << reason;
  return state;
}

TEST(ReportState, FromTheEndIsThatOfTheWholeFile) {
  ScratchFolder scratch("state");
  std::mt19937 random(20240307);
  for (int round = 0; round < 120; ++round) {
    const std::string report = History(random, Below(random, 30));
    const std::string path = scratch / "report.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << report;
    const ReportState whole = StateOfWhole(report);
    for (const std::uint64_t stretch : {1ull, 37ull, 700ull, 4096ull, 65536ull, 1ull << 40}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", first stretch " + std::to_string(stretch));
      EXPECT_EQ(StateFromTheEnd(path, stretch), whole);
    }
  }
}

// The findings of the newest complete capture compare it with the complete capture before it,
// however many cut-short captures lie between them: the stretch grows until it holds both.
TEST(ReportState, TheNewestCompleteCaptureIsComparedWithTheOneBeforeIt) {
  std::string report = Header(0) + "READY\r\n\r\nAudit Log.\r\n";
  for (unsigned e = 0; e < 20; ++e) report += AuditLineOf(e);
  for (unsigned b = 1; b < 200; ++b) report += Header(b) + "READY\r\n";
  report += Header(200) + "READY\r\n\r\nAudit Log.\r\n";
  for (unsigned e = 5; e < 20; ++e) report += AuditLineOf(e);
  report += Header(201) + "READY\r\n";
  ScratchFolder scratch("state");
  std::ofstream(scratch / "r.txt", std::ios::binary) << report;
  const ReportState state = StateFromTheEnd(scratch / "r.txt", 64);
  ASSERT_TRUE(state.HasComplete);
  EXPECT_EQ(FindingCounts(state)[static_cast<std::size_t>(FindingCode::Gone)], 5u);
  // 2024-08-05 08:30 UTC: day 200 of the headers above.
  EXPECT_EQ(state.LastCompleteSeconds, 1722846600);
  EXPECT_EQ(state, StateOfWhole(report));
}

TEST(ReportState, WithoutACompleteCaptureThereIsNone) {
  const ReportState none = StateOfWhole(Header(0) + "READY\r\n" + Header(1));
  EXPECT_FALSE(none.HasComplete);
  EXPECT_FALSE(none.LastCompleteSeconds);
  EXPECT_TRUE(none.Findings.empty());
  EXPECT_EQ(StateOfWhole(""), ReportState{});
  // A complete capture whose date cannot exist has no time.
  const ReportState undated = StateOfWhole(Header(0, true) + "READY\r\n\r\nAudit Log.\r\n");
  EXPECT_TRUE(undated.HasComplete);
  EXPECT_FALSE(undated.LastCompleteSeconds);
}

// A reply line that looks like a header of 9999 begins a block, complete where the capture was:
// its time is no capture's, the complete capture before it gives the time (findings stay the
// newest complete block's). A header up to a day ahead of the reading (a logger kept in local
// time east of UTC) is taken as it is.
TEST(ReportState, AHeaderFarAheadOfTheReadingGivesNoCaptureTime) {
  const std::string complete = "READY\r\n\r\nAudit Log.\r\n" + AuditLineOf(1);
  const auto header = [](const char* time) {
    return std::string("\r\nLogger Diagnostic Data ") + time + "\r\n";
  };
  const std::string planted = header("31\\12\\9999 23:59:59");
  // The reading at 2024-08-05 08:30 UTC, day 200 of the headers above; day 100 is 2024-04-17.
  const std::int64_t readAt = 1722846600;
  const std::int64_t day100 = 1713328200;
  struct Case {
    std::string Report;
    std::optional<std::int64_t> Seconds;
  };
  const std::vector<Case> cases = {
      {Header(100) + complete + Header(200) + "READY\r\n" + planted + complete, day100},
      {Header(100) + complete + Header(200) + "READY\r\n" + planted + complete + Header(200) +
           "READY\r\n" + planted + complete,
       day100},
      {Header(200) + "READY\r\n" + planted + complete, std::nullopt},
      {Header(100) + complete + header("06\\08\\2024 08:30:00") + complete, readAt + 86400},
      {Header(100) + complete + header("06\\08\\2024 08:30:01") + complete, day100},
  };
  ScratchFolder scratch("state");
  ScopedFakeClock clock;
  clock.Fake.Utc = {2024, 8, 5, 8, 30, 0};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    ReportStateWatch watch(readAt);
    ReadBytesInto(cases[i].Report, watch);
    const ReportState state = watch.State();
    EXPECT_TRUE(state.HasComplete);
    EXPECT_EQ(state.LastCompleteSeconds, cases[i].Seconds);
    // The reading's time is the clock's.
    EXPECT_EQ(StateOfWhole(cases[i].Report), state);
    ReportView view(ViewSettings{"r.txt", 1});
    ReadBytesInto(cases[i].Report, view);
    EXPECT_EQ(StateOfView(view.Model(), readAt), state);
    // Read from its end (the clock's time), in stretches that first hold only the last block.
    std::ofstream(scratch / "r.txt", std::ios::binary | std::ios::trunc) << cases[i].Report;
    EXPECT_EQ(StateFromTheEnd(scratch / "r.txt", 16), state);
  }
}

// The newest complete capture is the last complete block whose header is a real date, not more
// than a day ahead of the reading and not before the block before it; otherwise the complete
// block before it, by the same rule. The same from the whole file, from its end in small
// stretches and from the view's model.
TEST(ReportState, AHeaderThatIsNoDateOrOutOfOrderGivesTheCaptureBeforeIt) {
  const auto block = [](const char* time, bool complete) {
    return std::string("\r\nLogger Diagnostic Data ") + time + "\r\nREADY\r\n" +
           (complete ? "\r\nAudit Log.\r\n" + AuditLineOf(1) : std::string());
  };
  // The reading at 2026-03-10 12:00:00 UTC.
  const std::int64_t readAt = 1773144000;
  const std::int64_t march1 = 1772366400;  // 2026-03-01 12:00:00
  const std::int64_t march2 = march1 + 86400;
  struct Case {
    const char* What;
    std::string Report;
    std::optional<std::int64_t> Seconds;
  };
  const std::vector<Case> cases = {
      {"a date that cannot exist",
       block("01\\03\\2026 12:00:00", true) + block("31\\02\\2026 12:00:00", true), march1},
      {"a month of 13", block("01\\03\\2026 12:00:00", true) + block("01\\13\\2026 12:00:00", true),
       march1},
      {"a header of 1950 after 2026",
       block("01\\03\\2026 12:00:00", true) + block("01\\03\\1950 12:00:00", true), march1},
      {"before a cut-short block before it",
       block("01\\03\\2026 12:00:00", true) + block("05\\03\\2026 12:00:00", false) +
           block("02\\03\\2026 12:00:00", true),
       march1},
      {"the night after a header of 1950",
       block("01\\03\\2026 12:00:00", true) + block("01\\03\\1950 12:00:00", true) +
           block("02\\03\\2026 12:00:00", true),
       march2},
      {"the night after a planted 9999",
       block("01\\03\\2026 12:00:00", false) + block("31\\12\\9999 23:59:59", true) +
           block("02\\03\\2026 12:00:00", true),
       march2},
      {"the night after a date that cannot exist",
       block("01\\03\\2026 12:00:00", true) + block("31\\02\\2026 12:00:00", true) +
           block("02\\03\\2026 12:00:00", true),
       march2},
      {"the same second as the block before",
       block("01\\03\\2026 12:00:00", false) + block("01\\03\\2026 12:00:00", true), march1},
      {"no date at all", block("31\\02\\2026 12:00:00", true), std::nullopt},
      {"every complete one out of order",
       block("05\\03\\2026 12:00:00", false) + block("01\\03\\2026 12:00:00", true), std::nullopt},
  };
  ScratchFolder scratch("state");
  ScopedFakeClock clock;
  clock.Fake.Utc = {2026, 3, 10, 12, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ReportStateWatch watch(readAt);
    ReadBytesInto(c.Report, watch);
    const ReportState state = watch.State();
    EXPECT_TRUE(state.HasComplete);
    EXPECT_EQ(state.LastCompleteSeconds, c.Seconds);
    ReportView view(ViewSettings{"r.txt", 1});
    ReadBytesInto(c.Report, view);
    EXPECT_EQ(StateOfView(view.Model(), readAt), state);
    std::ofstream(scratch / "r.txt", std::ios::binary | std::ios::trunc) << c.Report;
    for (const std::uint64_t stretch : {1ull, 16ull, 100ull}) {
      EXPECT_EQ(StateFromTheEnd(scratch / "r.txt", stretch), state) << stretch;
    }
  }
}

TEST(ReportState, TheViewsModelSaysTheSame) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    const std::string report = History(random, Below(random, 12));
    ReportView view(ViewSettings{"r.txt", 1});
    ReadBytesInto(report, view);
    EXPECT_EQ(StateOfView(view.Model()), StateOfWhole(report)) << "round " << round;
  }
}

}  // namespace

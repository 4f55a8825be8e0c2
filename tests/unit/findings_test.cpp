// The findings of a complete capture, code by code at their edges, and the facts beside them.
#include "report_data/findings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/audit_log.h"

namespace {

// The capture of 2024-03-07 09:05:00 UTC.
const UtcDateTime kCaptured{2024, 3, 7, 9, 5, 0};

// Builds the entry from fields and from the line formatted out of those same fields, so the two
// agree. Nothing here checks the date, which lets the table ask for month 13. Number fields and
// character are fixed, so two entries with the same time, direction and text are repeats; tests
// that want distinct entries vary one of these.
AuditEntry Entry(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 AuditDirection direction = AuditDirection::In, const std::string& text = "EVENT") {
  AuditLine fields;
  fields.Year = year;
  fields.Month = month;
  fields.Day = day;
  fields.Hour = hour;
  fields.Minute = minute;
  fields.Direction = direction;
  fields.Numbers = {5, 12, 0, 1, 255, 1000};
  fields.Character = 'A';
  fields.Text = text;
  return AuditEntryOf(fields, FormatAuditLine(fields));
}

// The entry that erased memory prints: all 32 bytes 0xFF.
AuditEntry Erased() {
  unsigned char bytes[kAuditRecordBytes];
  std::memset(bytes, 0xFF, sizeof bytes);
  return AuditEntryOf(AuditRecord(bytes));
}

// A default split, for tests that look at the entries alone.
StageSplit NoDumps() { return {}; }

// A null before means there is no earlier capture, which is different from an earlier capture with
// no entries: without one, nothing can be gone.
BlockHealth Examine(const std::vector<AuditEntry>& audit,
                    const std::vector<std::string_view>* before = nullptr) {
  return ExamineCapture(kCaptured, audit, before, NoDumps());
}

// Gives 0 when the code has no finding, so a test can expect absence and count in the same way.
std::size_t CountOf(const BlockHealth& health, FindingCode code) {
  for (const Finding& finding : health.Findings) {
    if (finding.Code == code) return finding.Count;
  }
  return 0;
}

struct OneEntryCase {
  const char* Name;
  AuditEntry Audit;
  // A bit mask, since one entry can earn several flags, such as an unknown direction with an
  // impossible time.
  FindingFlags Flags;  // what the entry is found to be
};

class OneEntry : public testing::TestWithParam<OneEntryCase> {};

TEST_P(OneEntry, IsFoundToBeWhatItIs) {
  // Flags runs parallel to the entries, one mask for each, so a single entry gives a single mask.
  const BlockHealth health = Examine({GetParam().Audit});
  ASSERT_EQ(health.Flags.size(), 1u);
  EXPECT_EQ(health.Flags[0], GetParam().Flags) << GetParam().Audit.Line;
  // Each flag is counted once among the findings, nothing else is.
  std::size_t flagged = 0;
  for (const Finding& finding : health.Findings) {
    EXPECT_EQ(finding.Count, 1u);
    EXPECT_NE(GetParam().Flags & FlagOf(finding.Code), 0u) << FindingCodeName(finding.Code);
    ++flagged;
  }
  // The loop shows that each finding belongs to an expected flag; the equal number shows that no
  // expected flag lacks its finding. A mask with two bits needs two findings.
  EXPECT_EQ(flagged, static_cast<std::size_t>(__builtin_popcount(GetParam().Flags)));
}

constexpr FindingFlags kNone = 0;
const FindingFlags kImpossible = FlagOf(FindingCode::ImpossibleTime);
const FindingFlags kAfter = FlagOf(FindingCode::AfterCapture);

// The capture is of 7 March 2024 09:05 and a day's lead is tolerated, so 8 March 09:05 passes and
// 09:06 does not. 2100 is divisible by 100 but not by 400, so it has no 29 February. An impossible
// time gets that flag alone, even in a future year, because it cannot be placed before or after
// anything. The row names become test names, so they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, OneEntry,
    testing::Values(
        OneEntryCase{"Ordinary", Entry(2024, 3, 1, 12, 0), kNone},
        OneEntryCase{"LeapDayOfALeapYear", Entry(2024, 2, 29, 12, 0), kNone},
        OneEntryCase{"LeapDayOfAnotherYear", Entry(2023, 2, 29, 12, 0), kImpossible},
        OneEntryCase{"LeapDayOf2100", Entry(2100, 2, 29, 0, 0), kImpossible},
        OneEntryCase{"April31", Entry(2024, 4, 31, 0, 0), kImpossible},
        OneEntryCase{"Day0", Entry(2024, 1, 0, 0, 0), kImpossible},
        OneEntryCase{"Month0", Entry(2024, 0, 1, 0, 0), kImpossible},
        OneEntryCase{"Month13", Entry(2024, 13, 1, 0, 0), kImpossible},
        OneEntryCase{"Hour23Minute59", Entry(2024, 3, 1, 23, 59), kNone},
        OneEntryCase{"Hour24", Entry(2024, 3, 1, 24, 0), kImpossible},
        OneEntryCase{"Minute60", Entry(2024, 3, 1, 12, 60), kImpossible},
        OneEntryCase{"ExactlyADayAfterTheCapture", Entry(2024, 3, 8, 9, 5), kNone},
        OneEntryCase{"ADayAndAMinuteAfterTheCapture", Entry(2024, 3, 8, 9, 6), kAfter},
        OneEntryCase{"Of2099", Entry(2099, 12, 31, 23, 59), kAfter},
        OneEntryCase{"ImpossibleAndInTheFuture", Entry(2099, 13, 1, 0, 0), kImpossible},
        OneEntryCase{"NeitherDirection", Entry(2024, 3, 1, 12, 0, AuditDirection::Neither),
                     FlagOf(FindingCode::UnknownDirection)},
        OneEntryCase{"NeitherDirectionAndImpossible",
                     Entry(2024, 2, 30, 12, 0, AuditDirection::Neither),
                     FlagOf(FindingCode::UnknownDirection) | kImpossible},
        // Erased memory reads as ??? at month 255, but it is erased memory and nothing else.
        OneEntryCase{"ErasedIsNothingElse", Erased(), FlagOf(FindingCode::Erased)}),
    [](const testing::TestParamInfo<OneEntryCase>& row) { return row.param.Name; });

TEST(Findings, ErasedEntryIsTheAllFFLine) {
  const AuditEntry erased = Erased();
  EXPECT_EQ(erased.Line, ErasedAuditLine());
  // rfind with position 0 matches only at the start, so this checks the prefix of the line.
  EXPECT_EQ(erased.Line.rfind("2255-255-255 255:255???,65535,255,", 0), 0u);
  // The same line in the slots' places: three erased slots, never repeats of each other.
  const BlockHealth health = Examine({erased, erased, erased});
  EXPECT_EQ(CountOf(health, FindingCode::Erased), 3u);
  EXPECT_EQ(CountOf(health, FindingCode::Duplicate), 0u);
  EXPECT_EQ(FindingInWords({FindingCode::Erased, 3}),
            "3 slots read as erased memory (shown as entries of 2255); they are no events.");
}

TEST(Findings, RepeatsAreCountedAndOnlyTheLaterOnesMarked) {
  const AuditEntry a = Entry(2024, 3, 1, 12, 0);
  const AuditEntry b = Entry(2024, 2, 1, 12, 0);
  // Slots 0 and 1 hold the first a and the first b and stay unmarked; slots 2, 3 and 4 repeat
  // them, which makes 3.
  const BlockHealth health = Examine({a, b, a, a, b});
  EXPECT_EQ(CountOf(health, FindingCode::Duplicate), 3u);
  const FindingFlags repeat = FlagOf(FindingCode::Duplicate);
  EXPECT_EQ(health.Flags, (std::vector<FindingFlags>{0, 0, repeat, repeat, repeat}));
}

TEST(Findings, GoneCountsTheRepeatsTheCaptureBeforeHad) {
  const AuditEntry a = Entry(2024, 3, 1, 12, 0);
  const AuditEntry b = Entry(2024, 2, 1, 12, 0);
  const AuditEntry c = Entry(2024, 1, 1, 12, 0);
  const std::vector<AuditEntry> earlier = {a, a, a, b, c, Erased()};
  // The views own no text, so the entries they were taken from are kept in a named vector that
  // outlives them.
  const std::vector<std::string_view> before = SortedLinesOf(earlier);
  const BlockHealth health = Examine({a, c, Entry(2024, 3, 5, 0, 0)}, &before);
  // Lines are matched one for one, not as a set: a had 3 and has 1, so 2 are gone; b had 1 and has
  // none; c is matched.
  EXPECT_EQ(CountOf(health, FindingCode::Gone), 3u) << "two of the three a, and b";
  EXPECT_EQ(health.GoneLines, (std::vector<std::string>{a.Line, a.Line, b.Line}))
      << "newest first; erased memory is never gone";
  EXPECT_EQ(health.NewSinceBefore, 1u) << "the entry of 5 March";
  EXPECT_EQ(CountOf(Examine({a, c}), FindingCode::Gone), 0u) << "no capture before";
}

TEST(Findings, FullWhenEverySlotHoldsAnEvent) {
  std::vector<AuditEntry> audit;
  for (unsigned i = 0; i < kAuditSlots; ++i) {
    // Year and month repeat after 24 * 12 = 288 entries, so the numbered text is what keeps all
    // the lines distinct. The years end at 2023, before the capture.
    audit.push_back(Entry(2000 + i / 12 % 24, 1 + i % 12, 1, 0, 0, AuditDirection::Out,
                          "E" + std::to_string(i)));
  }
  // The finding counts the slots, not the one fact of being full.
  EXPECT_EQ(CountOf(Examine(audit), FindingCode::Full), 512u);
  audit.back() = Erased();
  EXPECT_EQ(CountOf(Examine(audit), FindingCode::Full), 0u) << "an erased slot is free";
}

TEST(Findings, RateOfTheYearBeforeTheCapture) {
  std::vector<AuditEntry> audit;
  for (unsigned month = 1; month <= 12; ++month) {
    audit.push_back(Entry(2023, month, 15, 10, 0, AuditDirection::In, "M" + std::to_string(month)));
  }
  // 29 February 2024 lies in between, so 365 days back from the capture reach only to 8 March 2023
  // 09:05; this entry is 366 days old.
  audit.push_back(Entry(2023, 3, 7, 9, 5));   // just outside the 365 days
  audit.push_back(Entry(2024, 3, 8, 9, 0));   // ahead by less than a day: counted
  audit.push_back(Entry(2024, 2, 30, 0, 0));  // no time: not counted
  audit.push_back(Erased());                  // no event: not counted, its slot free
  const BlockHealth health = Examine(audit);
  ASSERT_TRUE(health.Rate.has_value());
  EXPECT_EQ(health.Rate->EntriesInYear, 11u) << "15 March to 15 December 2023, and the one ahead";
  EXPECT_EQ(health.Rate->EntriesPerMonthTenths, 9u) << "11 / 12 = 0.92";
  // Of the 16 entries passed, the erased one holds no event. The impossible one still takes up a
  // slot, so 15 are in use.
  EXPECT_EQ(health.Rate->FreeSlots, 512u - 15u);
  ASSERT_TRUE(health.Rate->FreeSlotMonthsTenths.has_value());
  // Worked out from the yearly count and rounded to the nearest tenth: 497 * 12 / 11 = 542.18.
  // Going by the rounded 0.9 a month would give about 552.
  EXPECT_EQ(*health.Rate->FreeSlotMonthsTenths, 5422u) << "497 slots at 11 a year: 542.2 months";

  // An entry older than the year gives a rate of 0, and the months left have no value because they
  // would need a division by it.
  const BlockHealth quiet = Examine({Entry(2020, 1, 1, 0, 0)});
  ASSERT_TRUE(quiet.Rate.has_value());
  EXPECT_EQ(quiet.Rate->EntriesInYear, 0u);
  EXPECT_FALSE(quiet.Rate->FreeSlotMonthsTenths.has_value()) << "none in that year";
  const BlockHealth undated = ExamineCapture(std::nullopt, audit, nullptr, NoDumps());
  EXPECT_FALSE(undated.Rate.has_value());
  EXPECT_EQ(CountOf(undated, FindingCode::AfterCapture), 0u) << "no capture time, no after";
}

TEST(Findings, SlotsAreKnownWhenTheDumpsGiveTheAuditSection) {
  StageSplit split;
  split.HasDumpLines = true;
  // Slot 0 holds an entry, slot 1 is filled and empty, the rest was never filled.
  const unsigned char record[] = {'I', 5, 0, 12, 0, 7, 9, 3, 11, 21, 'A', 0, 1, 255, 0xE8, 3};
  std::memcpy(split.Image, record, sizeof record);
  // Marks 64 bytes, two whole slots, although the record above covers just the first 16. Slot 1
  // therefore counts as filled without holding an entry.
  for (std::size_t at = 0; at < 2 * kAuditRecordBytes; ++at) split.Filled.Set(at);
  const AuditEntry held = AuditEntryOf(AuditRecord(split.Image));
  EXPECT_FALSE(ExamineCapture(kCaptured, {held}, nullptr, split).Slots.has_value())
      << "not known unless the image gives the audit section";
  // Only this flag differs between the two calls, so it alone decides whether the slots are known;
  // having dump lines is not enough.
  split.ImageGivesTheAuditSection = true;
  const auto slots = ExamineCapture(kCaptured, {held}, nullptr, split).Slots;
  ASSERT_TRUE(slots.has_value());
  EXPECT_EQ(slots->Holding, 1u);
  EXPECT_EQ(slots->Empty, 1u);
  // The three counts add up to the 512 slots: 1 holding, 1 empty and 510 never filled.
  EXPECT_EQ(slots->NeverFilled, 510u);
  EXPECT_EQ(slots->BytesFilled, 64u);
}

}  // namespace

// What the view of a report shows, computed once from the reader's events: a line for every
// capture of the file, the newest captures in detail with where their stages lie, which
// entries are new since the capture before, and the figures of the pictures (the timeline's
// bins, its longest silence and busiest day, the memory's kinds of bytes, the captures'
// chart). The page's sections only lay the model out: they place what the model holds, by the
// scales of report_data/view/scale.h, and compute no figure of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report_data/audit_entry.h"
#include "report_data/findings.h"
#include "report_data/report_events.h"
#include "report_data/stage_split.h"

struct ViewSettings {
  std::string ReportName;            // the file's name as the user gave it
  std::size_t DetailedCaptures = 1;  // how many of the newest captures show their lines
  // The device server the newest capture went through, when the view is made right after it
  // (the report itself does not say); empty otherwise.
  std::string CapturedThrough = {};
};

// What the list of all captures shows of one block.
struct CaptureSummary {
  std::size_t Number = 0;  // 1 for the file's first block
  std::string HeaderTime;  // "07\03\2024 09:05:03", as the header holds it
  std::optional<UtcDateTime> Time;
  bool Complete = false;
  std::size_t ReplyLines = 0;
  std::uint64_t Characters = 0;
  std::size_t AuditEntries = 0;
  // Entries that the complete capture before it did not have; nothing when there was none.
  std::optional<std::size_t> NewEntries;
  std::vector<Finding> Findings;  // of a complete capture
};

// The stages as the report can tell them apart: 1 and 2, the memory dumps 3 and 4, 5 to 7.
struct StageGroup {
  const char* Title;
  int FirstStage;
  int LastStage;
};
inline constexpr std::size_t kStageGroupCount = 3;
extern const StageGroup kStageGroups[kStageGroupCount];

struct GroupCounts {
  std::size_t Lines = 0;
  std::uint64_t Characters = 0;
};

// Where a block's stages lie, without the memory image.
struct StageBounds {
  std::size_t MemoryBegin = 0;
  std::size_t MemoryEnd = 0;
  bool HasDumpLines = false;
  bool ImageGivesTheAuditSection = false;
};

// A block in detail, as far as the view keeps it: its lines (up to a limit) and audit entries.
struct CaptureDetail {
  CaptureSummary Summary;
  std::vector<ReportLine> Lines;
  std::size_t LinesNotKept = 0;
  std::vector<AuditEntry> Audit;
  std::vector<ReportLine> Unplaced;
  StageBounds Stages;
  BlockHealth Health;  // of a complete capture
  std::array<GroupCounts, kStageGroupCount> Groups{};
  // The group in which an incomplete capture ended (the last with lines); -1 for none.
  int EndedInGroup = -1;
};

// The timeline of the newest complete capture's entries.
struct TimelinePoint {
  std::int64_t At = 0;   // minutes since 1970
  std::size_t Lane = 0;  // 0 In, 1 Out, 2 neither
  bool New = false;
};

struct AxisTick {
  std::int64_t Minutes = 0;
  std::string Label;
};

// An entry with a time finding: drawn beyond the axis's break, in no time order.
struct BeyondPoint {
  std::size_t Lane = 0;
  bool New = false;
};

// Ticks at round times of a time axis from `from` to `to` (minutes since 1970): about ten at
// most, at hours, days, weeks, the first of months or years as the span wants.
std::vector<AxisTick> TicksOver(std::int64_t from, std::int64_t to);

struct TimelineModel {
  std::vector<TimelinePoint> Points;  // the entries without a time finding
  std::vector<BeyondPoint> Beyond;    // those with one: erased, impossible, after the capture
  std::size_t BeyondErased = 0;
  std::size_t BeyondImpossible = 0;
  std::size_t BeyondAfterCapture = 0;
  std::int64_t FirstEntry = 0;  // the earliest and latest entry
  std::int64_t LastEntry = 0;
  std::int64_t From = 0;  // the axis: the entries' span, at least two hours
  std::int64_t To = 0;
  std::vector<std::size_t> Bins;  // entries in each stretch of the axis
  std::size_t MostInABin = 0;
  std::int64_t MinutesPerBin = 0;
  std::int64_t LongestSilence = 0;  // minutes between two entries next in time; 0 for none
  std::int64_t SilenceFrom = 0;
  std::int64_t BusiestDay = 0;  // minutes at its start
  std::size_t BusiestDayEntries = 0;
  std::vector<AxisTick> Ticks;
};

// The memory image of one capture as the picture shows it: each of its 512 rows of 32 bytes
// in runs of one kind of byte.
enum class ByteKind { NeverFilled, Zero, FF, Other };
inline constexpr std::size_t kByteKinds = 4;

struct ByteRun {
  int Row = 0;
  int Column = 0;
  int Length = 0;
  ByteKind Kind = ByteKind::NeverFilled;
};

struct MemoryModel {
  std::shared_ptr<const CaptureDetail> Capture;  // nullptr when the file has no capture
  bool HasDumpLines = false;
  bool ImageGivesTheAuditSection = false;
  std::vector<ByteRun> Runs;
  std::array<std::size_t, kByteKinds> Counts{};
  std::size_t Filled = 0;
};

// The chart of every capture: a bar a capture, or, when there are more captures than the
// chart is wide, a bar for each run of captures that shares a pixel (the highest of them).
inline constexpr std::size_t kHistoryChartWidth = 880;  // CapturesChartLayout::Width
struct HistoryBar {
  std::uint64_t Characters = 0;
  std::size_t AuditEntries = 0;
};
struct HistoryModel {
  std::uint64_t MostCharacters = 1;
  std::size_t MostEntries = 1;
  std::vector<HistoryBar> Bars;
  bool OneBarACapture = true;
  // Of the captures older than the table lists: the complete ones, those with findings.
  std::size_t EarlierComplete = 0;
  std::size_t EarlierWithFindings = 0;
};

// The table of captures lists the newest this many; the earlier ones are counted in a line of
// their own (the data formats carry every one).
inline constexpr std::size_t kMostCapturesListed = 1000;

struct ViewModel {
  std::string ReportName;  // without its folder: the same on every system
  std::string CapturedThrough;
  std::vector<CaptureSummary> Captures;
  std::size_t CompleteCaptures = 0;
  std::size_t LeadingLines = 0;
  ReportTotals Totals;
  // The newest captures, oldest first, as many as the settings say.
  std::deque<std::shared_ptr<const CaptureDetail>> Newest;
  std::shared_ptr<const CaptureDetail> LastComplete;
  std::shared_ptr<const CaptureDetail> CompleteBefore;
  // Which entries of the newest complete capture the complete capture before did not have.
  std::vector<bool> NewMarks;
  std::size_t NewCount = 0;
  TimelineModel Timeline;
  MemoryModel Memory;
  HistoryModel History;
};

// The figures derived from the captures the model keeps: the new marks, the timeline, the
// memory picture and the chart's highs. `memory` is the image of the capture drawn (the newest
// complete one, else the newest).
void ComputeFigures(ViewModel& model, const StageSplit* memory);

#include "report_data/view/view_model.h"

#include <algorithm>
#include <map>

#include "capture/audit_log.h"
#include "capture/calendar.h"
#include "report_data/audit_comparison.h"

// First and last stage of each group, both included.
const StageGroup kStageGroups[kStageGroupCount] = {
    {"Stages 1 and 2", 1, 2}, {"Stages 3 and 4, the memory dumps", 3, 4}, {"Stages 5 to 7", 5, 7}};

namespace {

// The timeline's bars: this many stretches over the axis.
constexpr std::int64_t kTimelineBins = 90;
// A span shorter than this is widened by an hour on either side.
constexpr std::int64_t kShortestSpan = 2 * kMinutesPerHour;

std::optional<std::int64_t> MinutesOf(const AuditLine& entry) {
  return MinutesSinceEpoch(static_cast<int>(entry.Year), entry.Month, entry.Day, entry.Hour,
                           entry.Minute);
}

// These numbers index the lanes in section_timeline.cpp, so they must stay in the order of kLanes
// there. A direction outside the known ones falls to lane 2 and stays in range.
std::size_t LaneOf(AuditDirection direction) {
  switch (direction) {
    case AuditDirection::In:
      return 0;
    case AuditDirection::Out:
      return 1;
    case AuditDirection::Neither:
      break;
  }
  return 2;
}

// The last two digits with a leading zero: 7 gives "07". The second remainder keeps the tens a
// digit for values of 100 and more.
std::string TwoDigits(unsigned value) {
  const char text[3] = {static_cast<char>('0' + value / 10 % 10),
                        static_cast<char>('0' + value % 10), 0};
  return text;
}

// Splits the entries into points on the axis and entries beyond the break, then measures the
// points. Marks must have an element for each audit entry, as it is read without a check.
TimelineModel TimelineOf(const CaptureDetail& capture, const std::vector<bool>& marks) {
  TimelineModel timeline;
  const std::vector<FindingFlags>& flags = capture.Health.Flags;
  for (std::size_t i = 0; i < capture.Audit.size(); ++i) {
    const std::size_t lane = LaneOf(capture.Audit[i].Direction);
    // The flags may be fewer than the entries; an entry without any counts as having no finding.
    // Findings that do not concern time leave an entry on the axis.
    const FindingFlags timeFlags = i < flags.size() ? flags[i] & kTimeFindings : 0;
    const auto at = MinutesOf(capture.Audit[i]);
    if (timeFlags != 0 || !at) {
      timeline.Beyond.push_back({lane, marks[i]});
      // An entry may carry several time flags but is counted once, erased before after the
      // capture. The rest, including an entry without a flag whose date gives no minutes, counts
      // as impossible.
      if ((timeFlags & FlagOf(FindingCode::Erased)) != 0) {
        ++timeline.BeyondErased;
      } else if ((timeFlags & FlagOf(FindingCode::AfterCapture)) != 0) {
        ++timeline.BeyondAfterCapture;
      } else {
        ++timeline.BeyondImpossible;
      }
      continue;
    }
    timeline.Points.push_back({*at, lane, marks[i]});
  }
  // Everything below needs at least one time: front, back and the largest element do not exist for
  // an empty list.
  if (timeline.Points.empty()) return timeline;
  std::vector<std::int64_t> times;
  times.reserve(timeline.Points.size());
  for (const TimelinePoint& p : timeline.Points) times.push_back(p.At);
  std::sort(times.begin(), times.end());
  timeline.FirstEntry = times.front();
  timeline.LastEntry = times.back();
  timeline.From = times.front();
  timeline.To = times.back();
  // FirstEntry and LastEntry keep the true times for the caption; the axis ends alone move. The
  // span is then never zero, which the division into bins relies on.
  if (timeline.To - timeline.From < kShortestSpan) {
    timeline.From -= kMinutesPerHour;
    timeline.To += kMinutesPerHour;
  }
  timeline.SilenceFrom = times.front();
  for (std::size_t i = 1; i < times.size(); ++i) {
    // Strictly greater, so the earliest of equal gaps stays. Times 10, 40 and 70 give a silence of
    // 30 from 10.
    if (times[i] - times[i - 1] > timeline.LongestSilence) {
      timeline.LongestSilence = times[i] - times[i - 1];
      timeline.SilenceFrom = times[i - 1];
    }
  }
  std::map<std::int64_t, std::size_t> perDay;
  for (const std::int64_t t : times) ++perDay[t / kMinutesPerDay];
  // The map is in order of days and max_element returns the first largest, so the earlier day wins
  // a tie.
  const auto busiest = std::max_element(perDay.begin(), perDay.end(),
                                        [](auto a, auto b) { return a.second < b.second; });
  timeline.BusiestDay = busiest->first * kMinutesPerDay;
  timeline.BusiestDayEntries = busiest->second;

  const std::int64_t span = timeline.To - timeline.From;
  timeline.Bins.assign(kTimelineBins, 0);
  for (const std::int64_t t : times) {
    // Multiplied before dividing to keep the fraction. Over a span of 900 minutes, an entry 100
    // minutes in falls in bin 10; the one at the very end gives 90 and is held to 89, the last
    // bin.
    const std::int64_t bin =
        std::min<std::int64_t>(kTimelineBins - 1, (t - timeline.From) * kTimelineBins / span);
    ++timeline.Bins[static_cast<std::size_t>(bin)];
  }
  timeline.MostInABin = *std::max_element(timeline.Bins.begin(), timeline.Bins.end());
  // Rounded down, and meant for the label: a span of 1000 minutes gives 11. The bars are placed by
  // their number, not by this figure.
  timeline.MinutesPerBin = std::max<std::int64_t>(1, span / kTimelineBins);
  timeline.Ticks = TicksOver(timeline.From, timeline.To);
  return timeline;
}

// Filled is asked first, so an address that was never filled is not taken for a zero or FF byte,
// whatever the image holds there.
ByteKind KindOf(const StageSplit& memory, std::size_t at) {
  if (!memory.Filled[at]) return ByteKind::NeverFilled;
  return memory.Image[at] == 0x00   ? ByteKind::Zero
         : memory.Image[at] == 0xFF ? ByteKind::FF
                                    : ByteKind::Other;
}

void FillMemoryModel(MemoryModel& model, const StageSplit& memory) {
  model.HasDumpLines = memory.HasDumpLines;
  model.ImageGivesTheAuditSection = memory.ImageGivesTheAuditSection;
  if (!memory.HasDumpLines) return;
  constexpr int kRows = static_cast<int>(kAuditSlots);
  constexpr int kColumns = static_cast<int>(kAuditRecordBytes);
  for (int row = 0; row < kRows; ++row) {
    int column = 0;
    // Cuts the row into the longest runs of one kind. A row that begins 00 00 FF 41 gives runs of
    // 2, 1 and 1. Runs end with the row, so each can be drawn as one rectangle.
    while (column < kColumns) {
      const auto address = static_cast<std::size_t>(row * kColumns + column);
      const ByteKind kind = KindOf(memory, address);
      int length = 1;
      while (column + length < kColumns &&
             KindOf(memory, address + static_cast<std::size_t>(length)) == kind) {
        ++length;
      }
      model.Counts[static_cast<std::size_t>(kind)] += static_cast<std::size_t>(length);
      model.Runs.push_back({row, column, length, kind});
      column += length;
    }
  }
  // Holds as long as rows times columns make up kMemoryImageBytes, because NeverFilled counts just
  // the addresses walked above.
  model.Filled = kMemoryImageBytes - model.Counts[static_cast<std::size_t>(ByteKind::NeverFilled)];
}

}  // namespace

// Axis ticks at round times: no more than about ten over the span.
std::vector<AxisTick> TicksOver(std::int64_t from, std::int64_t to) {
  const std::int64_t span = to - from;
  std::vector<AxisTick> ticks;
  static constexpr std::int64_t kMinuteSteps[] = {1,   2,   5,   10,   15,   30,   60,
                                                  180, 360, 720, 1440, 2880, 10080};
  for (const std::int64_t step : kMinuteSteps) {
    if (span / step > 10) continue;
    for (std::int64_t at = (from + step - 1) / step * step; at <= to; at += step) {
      ticks.push_back({at, step < kMinutesPerDay ? DateText(at).substr(5) + " " + TimeOfDayText(at)
                                                 : DateText(at)});
    }
    return ticks;
  }
  // Months and years: at the first of a month whose number the step divides.
  static constexpr std::int64_t kMonthSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 240};
  constexpr std::int64_t kMinutesPerMonth = 30 * kMinutesPerDay;
  const CalendarDate first = DateOfMinutes(from);
  for (const std::int64_t step : kMonthSteps) {
    if (span / (step * kMinutesPerMonth) > 10) continue;
    std::int64_t month = std::int64_t{first.Year} * 12 + first.Month - 1;  // months since year 0
    if (MinutesAtStartOf({first.Year, first.Month, 1}) < from) ++month;
    for (month = (month + step - 1) / step * step;; month += step) {
      const auto year = static_cast<int>(month / 12);
      const auto inYear = static_cast<unsigned>(month % 12 + 1);
      const std::int64_t at = MinutesAtStartOf({year, inYear, 1});
      if (at > to) break;
      ticks.push_back(
          {at, step >= 12 ? std::to_string(year) : std::to_string(year) + "-" + TwoDigits(inYear)});
    }
    return ticks;
  }
  return ticks;
}

// Captures, Newest, LastComplete and CompleteBefore must be set beforehand. Memory may be null,
// which leaves the memory figures unfilled.
void ComputeFigures(ViewModel& model, const StageSplit* memory) {
  model.CompleteCaptures =
      static_cast<std::size_t>(std::count_if(model.Captures.begin(), model.Captures.end(),
                                             [](const CaptureSummary& c) { return c.Complete; }));
  if (model.LastComplete) {
    // With no earlier complete capture to compare with, nothing is marked new, rather than
    // everything. The list still has an element per entry, as TimelineOf needs.
    model.NewMarks =
        model.CompleteBefore
            ? NewMarks(model.LastComplete->Audit, CountsOf(model.CompleteBefore->Audit))
            : std::vector<bool>(model.LastComplete->Audit.size(), false);
    model.NewCount =
        static_cast<std::size_t>(std::count(model.NewMarks.begin(), model.NewMarks.end(), true));
    model.Timeline = TimelineOf(*model.LastComplete, model.NewMarks);
  }
  if (!model.Newest.empty()) {
    model.Memory.Capture = model.LastComplete ? model.LastComplete : model.Newest.back();
    if (memory != nullptr) FillMemoryModel(model.Memory, *memory);
  }
  HistoryModel& history = model.History;
  const std::size_t count = model.Captures.size();
  history.OneBarACapture = count <= kHistoryChartWidth;
  history.Bars.assign(history.OneBarACapture ? count : kHistoryChartWidth, HistoryBar{});
  for (std::size_t i = 0; i < count; ++i) {
    const CaptureSummary& c = model.Captures[i];
    // With more captures than bars, neighbours share one: at twice the width, captures 0 and 1 go
    // to bar 0 and the last two to the last bar. No captures means no pass through the loop, so no
    // division by zero.
    HistoryBar& bar = history.Bars[history.OneBarACapture ? i : i * kHistoryChartWidth / count];
    // A shared bar keeps the largest value, not the sum, so it stays comparable with the overall
    // maximum.
    bar.Characters = std::max(bar.Characters, c.Characters);
    bar.AuditEntries = std::max(bar.AuditEntries, c.AuditEntries);
    history.MostCharacters = std::max(history.MostCharacters, c.Characters);
    history.MostEntries = std::max(history.MostEntries, c.AuditEntries);
    // Counts the captures older than the last kMostCapturesListed. Written as a sum because count
    // minus that number would wrap around when there are fewer captures.
    if (i + kMostCapturesListed < count) {
      history.EarlierComplete += c.Complete ? 1 : 0;
      history.EarlierWithFindings += c.Complete && !c.Findings.empty() ? 1 : 0;
    }
  }
}

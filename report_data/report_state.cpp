/*
 * Works out a report's monitoring state by reading the end of the file first and widening the
 * stretch until the answer can no longer depend on what lies before it. ReadReportState feeds each
 * stretch through a reader into a ReportStateWatch, which passes events to its health watch and,
 * at each block's end, settles completeness, findings and the capture time. StateOfView reaches
 * the same state from a built view model, by the same time rule.
 */
#include "report_data/report_state.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "capture/calendar.h"
#include "platform/clock.h"
#include "platform/report_input.h"
#include "report_data/report_reader.h"

namespace {

// Each stretch read from the end is this many times the one before.
constexpr std::uint64_t kStretchGrowth = 4;

// The newest complete capture and the one its findings compare it with.
constexpr std::size_t kCompleteCapturesNeeded = 2;

// A logger kept in local time anywhere is up to 14 hours ahead of UTC; a day leaves room for a
// clock that runs somewhat fast too.
constexpr std::int64_t kLocalTimeAllowanceSeconds = 24 * 60 * 60;

std::optional<std::int64_t> SecondsOf(const std::optional<UtcDateTime>& time) {
  return time ? SecondsSinceEpoch(*time) : std::nullopt;
}

// What a reader is fed from the input, a piece at a time, until its end: as FeedFromInput,
// beginning after the first line end when `fromALineStart` is false.
bool FeedTheRest(ReportInput& input, ReportReader& reader, bool fromALineStart,
                 std::string& reason) {
  // The piece is reused for each read, so a stretch of any length needs only this much room here.
  std::vector<char> piece(1024 * 1024);
  bool atALine = fromALineStart;
  for (;;) {
    const long got = input.Read(piece.data(), piece.size(), reason);
    if (got < 0) return false;
    if (got == 0) return true;
    std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
    if (!atALine) {
      const std::size_t end = bytes.find('\n');
      // A piece without a line end lies wholly inside the cut first line, so it is dropped and the
      // search goes on in the next.
      if (end == std::string_view::npos) continue;
      bytes.remove_prefix(end + 1);
      atALine = true;
    }
    reader.Feed(bytes);
  }
}

}  // namespace

bool ReportState::operator==(const ReportState& other) const {
  if (HasComplete != other.HasComplete || LastCompleteSeconds != other.LastCompleteSeconds ||
      Findings.size() != other.Findings.size()) {
    return false;
  }
  // Findings are compared by position, so the same findings in another order count as a different
  // state.
  for (std::size_t i = 0; i < Findings.size(); ++i) {
    if (Findings[i].Code != other.Findings[i].Code ||
        Findings[i].Count != other.Findings[i].Count) {
      return false;
    }
  }
  return true;
}

std::array<std::size_t, kFindingCodes> FindingCounts(const ReportState& state) {
  std::array<std::size_t, kFindingCodes> counts{};
  for (const Finding& finding : state.Findings) {
    counts[static_cast<std::size_t>(finding.Code)] = finding.Count;
  }
  return counts;
}

bool LiesBeyondAnyClock(std::int64_t seconds, std::int64_t readAt) {
  return seconds > readAt + kLocalTimeAllowanceSeconds;
}

std::int64_t ReportStateWatch::SecondsOfTheReading() {
  return SecondsSinceEpoch(UtcNow()).value_or(0);
}

void NewestCaptureTime::Block(const std::optional<UtcDateTime>& time, bool complete) {
  const std::optional<std::int64_t> seconds = SecondsOf(time);
  // A refused time leaves Before untouched, so the next block is still measured against the last
  // believable one.
  if (!seconds || LiesBeyondAnyClock(*seconds, ReadAt)) return;
  // Equal times are accepted. With complete blocks at 100, 300, 200 and 250, 200 is passed over
  // but becomes Before, so 250 is taken.
  if (complete && (!HaveBefore || *seconds >= Before)) {
    Taken = seconds;
    TakenAfterAnother = HaveBefore;
  }
  // Incomplete blocks move Before too, though their own time is never taken.
  HaveBefore = true;
  Before = *seconds;
}

ReportStateWatch::ReportStateWatch(std::int64_t readAt) : Newest(readAt) {}

void ReportStateWatch::BlockBegins(const LineView& /*header*/,
                                   const std::optional<UtcDateTime>& time) {
  // The time comes with the header but completeness is known only at the block's end, so it is
  // kept until then.
  Time = time;
  Watch.BlockBegins(time);
}

void ReportStateWatch::BlockEnds() {
  Watch.BlockEnds();
  const bool complete = Watch.IsComplete();
  Newest.Block(Time, complete);
  Found.LastCompleteSeconds = Newest.Seconds();
  // A block cut short leaves the findings of the last complete one standing.
  if (!complete) return;
  ++Complete;
  Found.HasComplete = true;
  Found.Findings = Watch.Health().Findings;
}

ReportState StateOfView(const ViewModel& model, std::int64_t readAt) {
  ReportState state;
  if (!model.LastComplete) return state;
  state.HasComplete = true;
  state.Findings = model.LastComplete->Health.Findings;
  NewestCaptureTime newest(readAt);
  for (const CaptureSummary& capture : model.Captures) newest.Block(capture.Time, capture.Complete);
  state.LastCompleteSeconds = newest.Seconds();
  return state;
}

bool ReadReportState(ReportInput& input, ReportState& state, std::string& reason,
                     std::uint64_t firstStretch) {
  std::uint64_t size = 0;
  // Without a size there is no end to seek from, so the input is read once, from where it stands.
  if (!input.Size(size)) {
    ReportStateWatch watch;
    ReportReader reader(watch);
    if (FeedFromInput(input, reader, reason) == FeedEnd::ReadFailed) return false;
    reader.Finish();
    state = watch.State();
    return true;
  }
  // At least 1, since a stretch of 0 would stay 0 when multiplied. From 256 KiB, a 5 MiB report is
  // tried at 256 KiB, 1 MiB and 4 MiB, then whole.
  for (std::uint64_t stretch = std::max<std::uint64_t>(firstStretch, 1);;
       stretch *= kStretchGrowth) {
    const std::uint64_t from = size > stretch ? size - stretch : 0;
    if (!input.SeekTo(from)) {
      reason = "it cannot be read from its end";
      return false;
    }
    // Each stretch overlaps the one before, so a fresh watch and reader keep blocks from being
    // counted twice.
    ReportStateWatch watch;
    ReportReader reader(watch);
    if (!FeedTheRest(input, reader, from == 0, reason)) return false;
    reader.Finish();
    if (from == 0 ||
        (watch.CompleteCaptures() >= kCompleteCapturesNeeded && watch.TookACaptureTime())) {
      state = watch.State();
      return true;
    }
  }
}

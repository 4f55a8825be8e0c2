// What a report's history says to the monitoring of a fleet: whether it holds a complete
// capture, when the newest one was and what that capture's findings are (report_data/findings.h,
// against the complete capture before it, as the data and the view count them).
//
// A report grows a block at every visit, for years; its state lies in its last blocks. So the
// state is read from the end of the file: a stretch of it, by the streaming reader, from its
// first whole line, and a longer stretch until it holds the two newest complete captures (the
// newest and the one its findings compare it with) and the block before the one whose time is
// taken (below), or the whole file. A block begins at its
// header whatever came before it, so what the stretch holds reads as it does in the whole file.
//
// The newest complete capture's time is that of the last complete block whose header is a date
// that can exist, lies no further ahead of the reading than a logger's local clock can be, and
// is not before the block before it; otherwise that of the complete block before it, by the
// same rule. A reply line that looks like a header begins a block of its own, as the report's
// readers all split it, and a header can be edited by hand: such a time is no capture's. "The
// block before it" is the nearest earlier block whose header is such a date: a block of 9999
// planted by a reply line does not hold back the captures after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report_data/findings.h"
#include "report_data/health_watch.h"
#include "report_data/report_events.h"
#include "report_data/view/view_model.h"

class ReportInput;

struct ReportState {
  bool HasComplete = false;
  // The newest complete capture's time (below), in seconds since 1970; nothing when no complete
  // block has a time that is taken.
  std::optional<std::int64_t> LastCompleteSeconds;
  std::vector<Finding> Findings;  // of the newest complete capture, the counts above 0

  bool operator==(const ReportState& other) const;
};

// The count of each finding in `state`, 0 for those it does not have, in the order of the codes.
std::array<std::size_t, kFindingCodes> FindingCounts(const ReportState& state);

// Follows the reader's events; the state of what it was told so far.
// Which complete block's time is the newest complete capture's, fed the blocks in the order of
// the file (above).
class NewestCaptureTime {
 public:
  explicit NewestCaptureTime(std::int64_t readAt) : ReadAt(readAt) {}
  void Block(const std::optional<UtcDateTime>& time, bool complete);

  const std::optional<std::int64_t>& Seconds() const { return Taken; }
  // Whether the time taken is of a block whose block before it was fed too: only then does
  // the rest of the file before it not change which is taken.
  bool TakenAfterTheBlockBefore() const { return TakenAfterAnother; }

 private:
  std::int64_t ReadAt;
  // The time of the block before, when one was fed (a plain pair: GCC 12 takes an optional
  // here for one read before it was set).
  bool HaveBefore = false;
  std::int64_t Before = 0;
  std::optional<std::int64_t> Taken;
  bool TakenAfterAnother = false;
};

// Follows the reader's events; the state of what it was told so far.
class ReportStateWatch final : public ReportEvents {
 public:
  // `readAt`: the time of the reading, in seconds since 1970.
  explicit ReportStateWatch(std::int64_t readAt = SecondsOfTheReading());
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override;
  void Reply(const LineView& line) override { Watch.Reply(line); }
  void AuditSectionBegins() override { Watch.AuditSectionBegins(); }
  void Audit(const LineView& line, const AuditLine& entry) override { Watch.Audit(line, entry); }
  void BlockEnds() override;

  const ReportState& State() const { return Found; }
  std::size_t CompleteCaptures() const { return Complete; }
  // Whether the time taken would be the same with the blocks before those told (see above).
  bool TookACaptureTime() const { return Newest.TakenAfterTheBlockBefore(); }

  // The time of a reading now, from the clock (platform/clock.h).
  static std::int64_t SecondsOfTheReading();

 private:
  HealthWatch Watch;
  std::optional<UtcDateTime> Time;
  NewestCaptureTime Newest;
  ReportState Found;
  std::size_t Complete = 0;
};

// Whether a header's time, in seconds since 1970, lies further ahead of the reading at `readAt`
// than a logger's local clock can be: a header's time is the logger's local time read as UTC.
bool LiesBeyondAnyClock(std::int64_t seconds, std::int64_t readAt);

// The state of a report whose view model was built: the same as a watch of the same events.
ReportState StateOfView(const ViewModel& model,
                        std::int64_t readAt = ReportStateWatch::SecondsOfTheReading());

// The first stretch read from the end of a report: a few visits' blocks.
inline constexpr std::uint64_t kFirstStretchOfState = 256 * 1024;

// The state of the report `input` is open on (at its start), read from its end as above; a
// stream (no regular file) is read whole. False with the reason when it could not be read.
bool ReadReportState(ReportInput& input, ReportState& state, std::string& reason,
                     std::uint64_t firstStretch = kFirstStretchOfState);

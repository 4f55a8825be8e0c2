// What a report's history says to the monitoring of a fleet: whether it holds a complete
// capture, when the newest one was and what that capture's findings are (report_data/findings.h,
// against the complete capture before it, as the data and the view count them).
//
// A report grows a block at every visit, for years; its state lies in its last blocks. So the
// state is read from the end of the file: a stretch of it, by the streaming reader, from its
// first whole line, and a longer stretch until it holds the two newest complete captures (the
// newest and the one its findings compare it with) or the whole file. A block begins at its
// header whatever came before it, so what the stretch holds reads as it does in the whole file.
//
// A reply line that looks like a header begins a block of its own, as the report's readers all
// split it; its time, which can be any, is no capture's. A complete capture's time that lies
// further ahead of the reading than any logger's local clock can be is not taken: the newest
// complete capture's time is that of the newest one whose header is not so far ahead.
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
  // The newest complete capture's time, in seconds since 1970; nothing when there is none or
  // its date cannot exist.
  std::optional<std::int64_t> LastCompleteSeconds;
  std::vector<Finding> Findings;  // of the newest complete capture, the counts above 0

  bool operator==(const ReportState& other) const;
};

// The count of each finding in `state`, 0 for those it does not have, in the order of the codes.
std::array<std::size_t, kFindingCodes> FindingCounts(const ReportState& state);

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
  // Whether a complete capture's time was taken (see above), or it had none.
  bool TookACaptureTime() const { return TookTime; }

  // The time of a reading now, from the clock (platform/clock.h).
  static std::int64_t SecondsOfTheReading();

 private:
  HealthWatch Watch;
  std::optional<UtcDateTime> Time;
  std::int64_t ReadAt;
  ReportState Found;
  std::size_t Complete = 0;
  bool TookTime = false;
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

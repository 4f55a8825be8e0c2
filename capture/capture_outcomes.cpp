/*
 * Maps a capture's outcome to its exit status, its site end, its site name and whether a report
 * was written, all from one constant table searched by outcome. A site's name comes from its end
 * when the end alone decides it, otherwise from the table row of its last try. A collection's exit
 * status is worked out from its sites' ends, and both kinds of exit status add the stop signal's
 * number through the same helper.
 */
#include "capture/capture_outcomes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/stop_request.h"

namespace {

struct OutcomeMeaning {
  CaptureOutcome Outcome;
  int ExitStatus;
  SiteEnd Site;
  const char* SiteOutcome;
  bool WroteReport;
};

constexpr OutcomeMeaning kMeanings[] = {
    {CaptureOutcome::NotRun, kExitLoggerError, SiteEnd::Failed, "logger not answering", false},
    {CaptureOutcome::Cancelled, kExitLoggerError, SiteEnd::Stopped, "stopped", false},
    {CaptureOutcome::Complete, kExitComplete, SiteEnd::Complete, "complete", true},
    {CaptureOutcome::ReportNotOpened, kExitReportError, SiteEnd::ReportNotWritten,
     "report not written", false},
    {CaptureOutcome::ReportNotWritten, kExitReportError, SiteEnd::ReportNotWritten,
     "report not written", true},
    {CaptureOutcome::PortNotOpened, kExitPortError, SiteEnd::Failed, "port not opened", true},
    {CaptureOutcome::LoggerNotAnswering, kExitLoggerError, SiteEnd::Failed, "logger not answering",
     true},
    {CaptureOutcome::ConnectionLost, kExitLoggerError, SiteEnd::Failed, "connection lost", true},
    {CaptureOutcome::Stopped, kExitStopRequest, SiteEnd::Stopped, "stopped", false},
};

// The ends of a site that name it whatever its last try was.
struct SiteEndName {
  SiteEnd End;
  const char* Name;
};

constexpr SiteEndName kSiteEndNames[] = {
    {SiteEnd::TimeLimit, "time limit"},
    {SiteEnd::Stopped, "stopped"},
    {SiteEnd::DidNotCall, "did not call"},
};

const OutcomeMeaning& MeaningOf(CaptureOutcome outcome) {
  const auto* found =
      std::find_if(std::begin(kMeanings), std::end(kMeanings),
                   [outcome](const OutcomeMeaning& m) { return m.Outcome == outcome; });
  // An outcome without a row is read as the first row, so NotRun has to stay first for the
  // fallback to be a failure with no report.
  return found != std::end(kMeanings) ? *found : kMeanings[0];
}

// Only the stop status changes: with signal 15 it becomes 128 + 15 = 143, while 0 to 4 pass
// through untouched.
int WithTheSignal(int status) {
  return status == kExitStopRequest ? kExitStopRequest + StopSignal() : status;
}

}  // namespace

int ExitStatusOf(CaptureOutcome outcome) { return WithTheSignal(MeaningOf(outcome).ExitStatus); }

SiteEnd SiteEndOf(CaptureOutcome outcome) { return MeaningOf(outcome).Site; }

const char* SiteOutcomeName(SiteEnd end, CaptureOutcome last) {
  // These ends win over the last try: a site at its time limit is "time limit" even if that try
  // ended as LoggerNotAnswering.
  for (const SiteEndName& named : kSiteEndNames) {
    if (named.End == end) return named.Name;
  }
  return MeaningOf(last).SiteOutcome;
}

std::vector<std::string_view> SiteOutcomeNames() {
  std::vector<std::string_view> names;
  const auto add = [&names](std::string_view name) {
    // Some names stand in several rows, and "stopped" in both tables; the search keeps the first
    // place of each.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const OutcomeMeaning& meaning : kMeanings) add(meaning.SiteOutcome);
  for (const SiteEndName& named : kSiteEndNames) add(named.Name);
  return names;
}

bool WroteReport(CaptureOutcome outcome) { return MeaningOf(outcome).WroteReport; }

int CollectionExitStatus(const std::vector<SiteEnd>& ends) {
  // Tested before the sites, so a stop request decides the status even when every site is
  // complete.
  if (StopSignal() != 0) return WithTheSignal(kExitStopRequest);
  if (std::find(ends.begin(), ends.end(), SiteEnd::ReportNotWritten) != ends.end()) {
    return kExitReportError;
  }
  const bool allComplete =
      std::all_of(ends.begin(), ends.end(), [](SiteEnd end) { return end == SiteEnd::Complete; });
  // An empty list counts as all complete and gives 0.
  return allComplete ? kExitComplete : kExitLoggerError;
}

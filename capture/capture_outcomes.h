// What each way a capture can end comes to, in one table: quorvane-cli's exit status for a
// capture alone, how a collection's site ended and the name the table and the documents give
// it, and whether the report got the run's block. The exit status of a collection follows
// from its sites' ends.
#pragma once

#include <string_view>
#include <vector>

#include "capture/capture_stages.h"

// The programs' exit statuses.
enum ExitStatus {
  kExitComplete = 0,
  kExitUsageError = 1,
  kExitReportError = 2,
  kExitPortError = 3,
  kExitLoggerError = 4,
  // --read whose output's reader went away (| head): as a shell reports a program that a
  // closed pipe ended.
  kExitOutputClosed = 141,
  // Ended by a stop request: this and the signal's number, as a shell expects.
  kExitStopRequest = 128,
};

// How a collection's site ended: as the capture of its last try did, at its time limit, or,
// for a site that calls in, with no call in the window.
enum class SiteEnd { Complete, Failed, ReportNotWritten, TimeLimit, Stopped, DidNotCall };

// The exit status of a capture alone that ended so (a stop request's with its signal).
int ExitStatusOf(CaptureOutcome outcome);

// How a site ends whose try ended so; a Failed site is tried again while it has tries left.
SiteEnd SiteEndOf(CaptureOutcome outcome);

// "complete", "logger not answering", "port not opened", "connection lost", "report not
// written", "time limit", "stopped", "did not call": a site that ended so, its last try as `last`.
const char* SiteOutcomeName(SiteEnd end, CaptureOutcome last);

// Every name SiteOutcomeName gives, each once, in the order of the table: what a count of the
// sites by outcome counts, outcomes no site had included.
std::vector<std::string_view> SiteOutcomeNames();

// Whether the run got as far as its report: the header at least.
bool WroteReport(CaptureOutcome outcome);

// The exit status of a collection whose sites ended so: a report not written first, then any
// site not complete; a stop request's above all.
int CollectionExitStatus(const std::vector<SiteEnd>& ends);

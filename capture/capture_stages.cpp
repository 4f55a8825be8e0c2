/*
 * Holds the stage table that a run follows and judges each stage's reply from its character total
 * and from how its reading ended. It also gives ends, verdicts and outcomes the fixed names used
 * in data.
 */
#include "capture/capture_stages.h"

using enum StageRunner;
using enum StageLines;
using enum StageCondition;
using enum StagePreparation;

// The order of the rows matters: the image is cleared before stage 3 only, so that stage 4 adds to
// what stage 3 stored. The second row is Required, so silence at the fallback speed is
// TooFewCharacters and not another NoAnswer.
const CaptureStage kCaptureStages[kStageTableRows] = {
    {1, "Reading PDAC (9600).", "Reading PDAC (9600).", "...PDAC", Plain, ReportOnly, Always, None},
    {1, "Reading PDAC (19200).", "Reading PDAC (19200).", "...PDAC", Required, ReportOnly,
     AfterSilence, SwitchToFallbackSpeed},
    {2, "Reading PDAH. (2/7)", "Reading PDAH.", "...PDAH\r", Required, ReportOnly, Always, None},
    {3, "Reading Memory 0300 (3/7)", "Reading Memory 0300", "..000300PDADF", Required, MemoryImage,
     Always, ClearMemoryImage},
    {4, "Reading Memory 0310 (4/7)", "Reading Memory 0310", "..000310PDADF", Required, MemoryImage,
     Always, None},
    {5, "Reading EEPROM (5/7)", "Reading EEPROM", "..0000PDAE3", Required, ReportOnly, Always,
     None},
    {6, "Reading Registers. (6/7)", "Reading Registers.", "..0000PDARF", Required, ReportOnly,
     Always, None},
    {7, "Reading Data RAM. (7/7)", "Reading Data RAM.", "..0071PDAD4", Required, ReportOnly, Always,
     None},
};

std::optional<std::size_t> TableRowOf(const CaptureStage& stage) {
  for (std::size_t row = 0; row < kStageTableRows; ++row) {
    // Compares addresses, not contents: a copy of a row is not found, and the two rows numbered 1
    // stay distinct.
    if (&kCaptureStages[row] == &stage) return row;
  }
  return std::nullopt;
}

StageVerdict VerdictOf(const CaptureStage& stage, int total, StageEnd end) {
  // The end is tested before the total: a required stage that brought 500 characters and then lost
  // the connection is CutOff, not Passed.
  if (end != StageEnd::Silence) return StageVerdict::CutOff;
  if (stage.Runner == StageRunner::Plain) {
    return total == 0 ? StageVerdict::NoAnswer : StageVerdict::Accepted;
  }
  // The limit itself passes: 100 characters are enough, 99 are not.
  return total >= kRequiredStageCharacters ? StageVerdict::Passed : StageVerdict::TooFewCharacters;
}

const char* StageEndName(StageEnd end) {
  switch (end) {
    case StageEnd::Silence:
      return "silence";
    case StageEnd::ReportNotWritten:
      return "report-not-written";
    case StageEnd::ConnectionLost:
      return "connection-lost";
    case StageEnd::Stopped:
      return "stopped";
  }
  // Reached only by a value that is none of the enumerators; a new one needs its own case, or it
  // would be named "silence".
  return "silence";
}

const char* StageVerdictName(StageVerdict verdict) {
  switch (verdict) {
    case StageVerdict::Accepted:
      return "accepted";
    case StageVerdict::NoAnswer:
      return "no-answer";
    case StageVerdict::Passed:
      return "passed";
    case StageVerdict::TooFewCharacters:
      return "too-few-characters";
    case StageVerdict::CutOff:
      return "cut-off";
  }
  return "cut-off";
}

const char* CaptureOutcomeName(CaptureOutcome outcome) {
  switch (outcome) {
    case CaptureOutcome::NotRun:
      return "not-run";
    case CaptureOutcome::Cancelled:
      return "cancelled";
    case CaptureOutcome::Complete:
      return "complete";
    case CaptureOutcome::ReportNotOpened:
      return "report-not-opened";
    case CaptureOutcome::ReportNotWritten:
      return "report-not-written";
    case CaptureOutcome::PortNotOpened:
      return "port-not-opened";
    case CaptureOutcome::LoggerNotAnswering:
      return "logger-not-answering";
    case CaptureOutcome::ConnectionLost:
      return "connection-lost";
    case CaptureOutcome::Stopped:
      return "stopped";
  }
  return "not-run";
}

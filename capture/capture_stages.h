// The logger's stages: what the run asks for, in which order, and the rules a stage's reply is
// held to; how a stage and a whole run can end. Plain data, for the run and for whoever reads
// what a run did (the data record, the view).
#pragma once

#include <cstddef>
#include <optional>

// Plain: any total is accepted. Required: a total under 100 characters fails the run.
enum class StageRunner { Plain, Required };

// Whether a stage runs at all: always, or only when the stage before it brought nothing.
enum class StageCondition { Always, AfterSilence };

// What the run does just before the stage.
enum class StagePreparation { None, SwitchToFallbackSpeed, ClearMemoryImage };

// Where a stage's reply lines go besides the report: the memory stages fill the memory image.
enum class StageLines { ReportOnly, MemoryImage };

struct CaptureStage {
  int Number;  // 1 to 7; the repeat of stage 1 at the fallback speed is stage 1 again
  const char* StatusText;
  // The status text without its "(3/7)", for a line that shows the stage's number itself.
  const char* Title;
  const char* Command;
  StageRunner Runner;
  StageLines Lines;
  StageCondition Condition;
  StagePreparation Preparation;
};

inline constexpr std::size_t kStageTableRows = 8;
inline constexpr int kStageCount = 7;

// The stage table, in the order of the run: stage 1 at 9600 baud, stage 1 again at 19200 baud
// only when the logger said nothing at all, then stages 2 to 7.
extern const CaptureStage kCaptureStages[kStageTableRows];

// Which row of the stage table `stage` is; nothing for a stage that is not one of them.
std::optional<std::size_t> TableRowOf(const CaptureStage& stage);

inline constexpr int kFirstBaudRate = 9600;
inline constexpr int kFallbackBaudRate = 19200;
inline constexpr int kRequiredStageCharacters = 100;
// A reply line is read into 500 characters: at most 499 of it reach the report.
inline constexpr std::size_t kLineBufferBytes = 500;

// How the reading of a stage's reply ended.
enum class StageEnd { Silence, ReportNotWritten, ConnectionLost, Stopped };

// What a stage's reply meant for the run.
enum class StageVerdict {
  Accepted,          // a plain stage that brought something
  NoAnswer,          // a plain stage that brought nothing: the fallback speed is tried
  Passed,            // a required stage with 100 characters or more
  TooFewCharacters,  // a required stage under 100: the run fails
  CutOff,            // the reading was cut off (report, connection, stop request)
};

StageVerdict VerdictOf(const CaptureStage& stage, int total, StageEnd end);

// How a capture run ended.
enum class CaptureOutcome {
  NotRun,
  Cancelled,
  Complete,
  ReportNotOpened,
  ReportNotWritten,
  PortNotOpened,
  LoggerNotAnswering,
  ConnectionLost,
  Stopped,  // a stop request (a signal) ended the run; no message was shown
};

// Names for data: "silence", "passed", "logger-not-answering", ...
const char* StageEndName(StageEnd end);
const char* StageVerdictName(StageVerdict verdict);
const char* CaptureOutcomeName(CaptureOutcome outcome);

// The capture run: the report's header, the stages one after another, the audit section.
#include "capture/capture_engine.h"

#include <climits>
#include <cstring>

#include "capture/audit_log.h"
#include "capture/messages.h"
#include "capture/report_format.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "serial/command_exchange.h"

namespace {

// A reply has no end mark that the engine looks for; it is over when ReadLine, given this limit,
// returns no characters.
constexpr std::uint32_t kReplySilenceMs = 2000;
constexpr const char* kReplyLineEnds = "\r\n";

// Adds without passing INT_MAX: a logger that never falls silent must not overflow a count.
void AddSaturating(int& total, int count) {
  // Compares against the room left, since the sum itself could overflow: with total at INT_MAX - 5
  // and a count of 10, 10 > 5 gives INT_MAX. The total must not be negative.
  total = count > INT_MAX - total ? INT_MAX : total + count;
}

// The run's block of the report: the empty line and the header before its first line, at
// once for a port, or with the logger's first line for a call that may bring nothing (the
// report opened only then: a call that brought nothing leaves no file where there was none).
class BlockOfTheRun final : public ReportSink {
 public:
  BlockOfTheRun(ReportFile& report, const UtcDateTime& start, std::function<bool()> open)
      : Report(report), Start(start), Open(std::move(open)) {}
  bool Begin() {
    Begun = true;
    if (Open && !Open()) {
      OpenFailure = Report.Failure();
      return false;
    }
    return Report.WriteLine("") && Report.WriteLine(ReportHeaderLine(Start));
  }
  bool WriteLine(std::string_view line) override {
    if (!Begun && !Begin()) return false;
    return OpenFailure.empty() && Report.WriteLine(line);
  }
  const std::string& WriteFailure() const override {
    return OpenFailure.empty() ? Report.WriteFailure() : OpenFailure;
  }

 private:
  ReportFile& Report;
  UtcDateTime Start;
  std::function<bool()> Open;  // the report's open, when it waits for the first line
  bool Begun = false;
  std::string OpenFailure;
};

std::string JoinedParagraphs(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n\n" + second;
}

}  // namespace

std::string CaptureResult::Text() const { return JoinedParagraphs(Message, Reason); }

// Keeps references only, so the port, the image and the count must outlive the engine.
CaptureEngine::CaptureEngine(PortChannel& port, MemoryImageBytes& memory, int& bytesRead)
    : Port(port), Memory(memory), BytesRead(bytesRead) {}

CaptureResult CaptureEngine::Capture(const ResolvedDevice& port, const std::string& reportPath) {
  ReportFile report;
  return CaptureInto(port, report, [&] { return report.Open(reportPath); });
}

CaptureResult CaptureEngine::Capture(const ResolvedDevice& port, const FolderHandle& folder,
                                     const std::string& reportName) {
  ReportFile report;
  return CaptureInto(port, report, [&] { return report.Open(folder, reportName); });
}

CaptureResult CaptureEngine::CaptureInto(const ResolvedDevice& port, ReportFile& report,
                                         const std::function<bool()>& open) {
  OpenedDevice = ResolvedDevice::Named("");
  if (!BlockWithTheFirstLine && !open()) {
    return Finish(
        {CaptureOutcome::ReportNotOpened, kReportOpenError, report.Failure(), {}, OpenedDevice});
  }
  CaptureResult result =
      RunStages(port, report, BlockWithTheFirstLine ? open : std::function<bool()>());
  // Only now is it certain that the last line reached the disk.
  if (!report.Close() && result.Outcome == CaptureOutcome::Complete) {
    result = {CaptureOutcome::ReportNotWritten, kReportWriteError, report.Failure(), result.Notes,
              OpenedDevice};
  }
  return Finish(result);
}

CaptureResult CaptureEngine::Finish(CaptureResult result) {
  result.Device = OpenedDevice;
  Tell([&](CaptureObserver& listener) { listener.RunEnded(result); });
  return result;
}

CaptureResult CaptureEngine::RunStages(const ResolvedDevice& port, ReportFile& file,
                                       const std::function<bool()>& open) {
  Failed = {};
  Notes.clear();
  BytesRead = 0;
  const UtcDateTime now = UtcNow();
  Tell([&](CaptureObserver& listener) { listener.RunStarted(now); });
  BlockOfTheRun report(file, now, open);
  if (!BlockWithTheFirstLine && !report.Begin()) {
    Fail(CaptureOutcome::ReportNotWritten, kReportWriteError, report.WriteFailure());
    return Failed;
  }
  if (!OpenLoggerPort(port)) return Failed;
  int previousTotal = -1;
  for (const CaptureStage& row : kCaptureStages) {
    if (row.Condition == StageCondition::AfterSilence && previousTotal != 0) continue;
    if (!RunTableStage(row, report, previousTotal)) return Failed;
  }
  if (!WriteAuditLog(report)) {
    Fail(CaptureOutcome::ReportNotWritten, kReportWriteError, report.WriteFailure());
    return Failed;
  }
  return {CaptureOutcome::Complete, {}, {}, Notes, OpenedDevice};
}

bool CaptureEngine::OpenLoggerPort(const ResolvedDevice& port) {
  Chosen = port;
  const int opened = port.What == ResolvedDevice::Kind::ComNumber
                         ? Port.OpenPort(static_cast<std::uint8_t>(port.ComNumber), kFirstBaudRate)
                         : Port.OpenDevice(port.Text.c_str(), kFirstBaudRate);
  if (!opened && StopRequested()) {
    // Stopped while the connection to a device server was being made.
    Fail(CaptureOutcome::Stopped, "", "");
    return false;
  }
  if (!opened) {
    Fail(CaptureOutcome::PortNotOpened, kPortOpenError,
         JoinedParagraphs(Port.OpenFailure().Words, Advice()));
    return false;
  }
  OpenedDevice = Port.Device();
  Tell([&](CaptureObserver& listener) { listener.PortOpened(OpenedDevice); });
  PassOnNotes();
  return true;
}

bool CaptureEngine::RunTableStage(const CaptureStage& row, ReportSink& report, int& total) {
  Prepare(row.Preparation);
  // The result of LoadMemoryLine is dropped: a line that is no whole dump line does not end the
  // stage, and still goes to the report.
  const ReplyLineHandler intoMemory = [this](const char* line) { LoadMemoryLine(line); };
  const StageResult stage =
      RunStage(row, report, row.Lines == StageLines::MemoryImage ? intoMemory : ReplyLineHandler());
  total = stage.Total;
  if (CutOff(stage, report)) return false;
  // A plain stage may stay silent without ending the run, which is what gives a following
  // AfterSilence row its chance. Other rows must pass the character rule.
  return row.Runner == StageRunner::Plain || PassesTheRule(stage.Total);
}

void CaptureEngine::Prepare(StagePreparation preparation) {
  switch (preparation) {
    case StagePreparation::None:
      break;
    case StagePreparation::SwitchToFallbackSpeed:
      // Its result does not matter: a port that kept its speed fails the stage instead.
      Port.SetBaudRate(kFallbackBaudRate);
      PassOnNotes();
      break;
    case StagePreparation::ClearMemoryImage:
      // Slots that no dump line fills keep a year of 0 and count as empty, so no record of an
      // earlier run gets into the audit section.
      std::memset(Memory, 0, sizeof Memory);
      break;
  }
}

StageResult CaptureEngine::RunStage(const CaptureStage& stage, ReportSink& report,
                                    const ReplyLineHandler& handler) {
  // The speed is asked here, after Prepare has run for a table row, so listeners see the one this
  // command is sent at.
  Tell([&](CaptureObserver& listener) { listener.StageStarted(stage, Port.GetBaudRate()); });
  SendCommand(Port, stage.Command);
  // A device server's words before the first command are known once the command has gone.
  PassOnNotes();
  StageResult result;
  // True from ReadReply says only that no further line came. The stop request and the port then
  // tell whether that was silence, and a stop takes precedence over a lost connection. Total keeps
  // what was read before the cut.
  if (!ReadReply(report, handler, result.Total)) {
    result.End = StageEnd::ReportNotWritten;
  } else if (StopRequested()) {
    result.End = StageEnd::Stopped;
  } else if (Port.ConnectionLost()) {
    result.End = StageEnd::ConnectionLost;
  }
  const StageVerdict verdict = VerdictOf(stage, result.Total, result.End);
  Tell([&](CaptureObserver& listener) { listener.StageEnded(result.Total, result.End, verdict); });
  return result;
}

// Each line to the handler, the observer and the report, and counted.
bool CaptureEngine::ReadReply(ReportSink& report, const ReplyLineHandler& handler, int& total) {
  for (;;) {
    const int count =
        ReadLine(Port, LineBuffer, sizeof LineBuffer, kReplySilenceMs, kReplyLineEnds);
    if (count == 0) return true;
    if (handler) handler(LineBuffer);
    Tell([&](CaptureObserver& listener) { listener.LineReceived(LineBuffer, count); });
    // A line is counted only once the report has taken it; the handler and the listeners have seen
    // a refused line already.
    if (!report.WriteLine(LineBuffer)) return false;
    AddSaturating(total, count);
    AddSaturating(BytesRead, count);
    Tell([&](CaptureObserver& listener) { listener.BytesRead(BytesRead); });
  }
}

// Unlike RunTableStage this does not prepare the stage: the caller switches the speed or clears
// the image beforehand if that is needed.
int CaptureEngine::RunRequiredStage(const CaptureStage& required, ReportSink& report,
                                    const ReplyLineHandler& handler) {
  const StageResult stage = RunStage(required, report, handler);
  if (CutOff(stage, report) || !PassesTheRule(stage.Total)) return 0;
  return stage.Total;
}

bool CaptureEngine::PassesTheRule(int total) {
  if (total >= kRequiredStageCharacters) return true;
  // Not a character at either speed: most likely the wrong port. Say which ports there are.
  Fail(CaptureOutcome::LoggerNotAnswering, kLoggerError, BytesRead == 0 ? Advice() : std::string());
  return false;
}

bool CaptureEngine::CutOff(const StageResult& stage, const ReportSink& report) {
  switch (stage.End) {
    case StageEnd::Silence:
      return false;
    case StageEnd::ReportNotWritten:
      Fail(CaptureOutcome::ReportNotWritten, kReportWriteError, report.WriteFailure());
      return true;
    case StageEnd::Stopped:
      // Whoever asked the program to stop is not waiting for a message.
      Fail(CaptureOutcome::Stopped, "", "");
      return true;
    case StageEnd::ConnectionLost: {
      const std::string detail = Port.Side().LossWords();
      Fail(CaptureOutcome::ConnectionLost, kLoggerError,
           detail.empty() ? std::string(kConnectionLostDetail) : detail);
      return true;
    }
  }
  return false;
}

int CaptureEngine::LoadMemoryLine(const char* line) {
  StoredRun run;
  const int whole = LoadHexDumpLine(Memory, line, &run);
  // Listeners hear of stored bytes only, and whether the line was whole is a separate answer that
  // goes back to the caller.
  if (run.Count > 0) Tell([&](CaptureObserver& listener) { listener.MemoryFilled(Memory, run); });
  return whole;
}

bool CaptureEngine::WriteAuditLog(ReportSink& report) {
  const int written = WriteAuditSection(Memory, report);
  // Told after the sort, so listeners see the records in their new order, and told even if writing
  // the section failed.
  Tell([&](CaptureObserver& listener) { listener.AuditSectionWritten(Memory); });
  return written != 0;
}

void CaptureEngine::PassOnNotes() {
  for (const std::string& note : Port.Side().TakeNotes()) {
    Notes.push_back(note);
    Tell([&](CaptureObserver& listener) { listener.PortNote(note); });
  }
}

void CaptureEngine::Fail(CaptureOutcome outcome, const char* message, std::string reason) {
  // What the device said may be why the logger did not answer (a speed the server refused).
  if (outcome == CaptureOutcome::LoggerNotAnswering || outcome == CaptureOutcome::ConnectionLost) {
    // Each note becomes a paragraph of its own after the reason given; with an empty reason the
    // first note opens the text.
    for (const std::string& note : Notes) reason = JoinedParagraphs(reason, note + ".");
  }
  // Notes and device are copied as they stand now, so a failure before the port opened carries the
  // blank device.
  Failed = {outcome, message, std::move(reason), Notes, OpenedDevice};
}

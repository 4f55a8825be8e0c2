// The capture run: the report's header, the stages one after another, the audit section.
#include "capture/capture_engine.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "capture/audit_log.h"
#include "capture/messages.h"
#include "capture/report_format.h"
#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "platform/stop_request.h"
#include "serial/command_exchange.h"

namespace {

constexpr std::uint32_t kReplySilenceMs = 2000;
constexpr const char* kReplyLineEnds = "\r\n";

// Adds without passing INT_MAX: a logger that never falls silent must not overflow a count.
void AddSaturating(int& total, int count) {
  total = count > INT_MAX - total ? INT_MAX : total + count;
}

std::string JoinedParagraphs(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n\n" + second;
}

}  // namespace

std::string CaptureResult::Text() const { return JoinedParagraphs(Message, Reason); }

CaptureEngine::CaptureEngine(COMMPORT& port, MemoryImageBytes& memory, int& bytesRead,
                             ProgressSink& progress)
    : Port(port), Memory(memory), BytesRead(bytesRead), Progress(progress) {}

CaptureResult CaptureEngine::Capture(const PortChoice& port, const std::string& reportPath) {
  ReportFile report;
  if (!report.Open(reportPath)) {
    return Finish({CaptureOutcome::ReportNotOpened, kReportOpenError, report.Failure()});
  }
  CaptureResult result = RunStages(port, report);
  // Only now is it certain that the last line reached the disk.
  if (!report.Close() && result.Outcome == CaptureOutcome::Complete) {
    result = {CaptureOutcome::ReportNotWritten, kReportWriteError, report.Failure()};
  }
  return Finish(result);
}

CaptureResult CaptureEngine::Run(const PortChoice& port, ReportSink& report) {
  return Finish(RunStages(port, report));
}

CaptureResult CaptureEngine::Finish(CaptureResult result) {
  if (Observer != nullptr) Observer->RunEnded(result);
  return result;
}

CaptureResult CaptureEngine::RunStages(const PortChoice& port, ReportSink& report) {
  Failed = {};
  Chosen = port;
  BytesRead = 0;
  if (!WriteHeader(report)) {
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
  return {CaptureOutcome::Complete, {}, {}};
}

bool CaptureEngine::WriteHeader(ReportSink& report) {
  const UtcDateTime now = UtcNow();
  if (Observer != nullptr) Observer->RunStarted(now);
  return report.WriteLine("") && report.WriteLine(ReportHeaderLine(now));
}

bool CaptureEngine::OpenLoggerPort(const PortChoice& port) {
  const int opened = port.DeviceName.empty()
                         ? Port.OpenPort(static_cast<std::uint8_t>(port.ComPort), kFirstBaudRate)
                         : Port.OpenDevice(port.DeviceName.c_str(), kFirstBaudRate);
  if (!opened) {
    Fail(CaptureOutcome::PortNotOpened, kPortOpenError,
         JoinedParagraphs(Port.OpenFailure(), PortAdvice(port.ComPort, port.DeviceName)));
  }
  return opened != 0;
}

bool CaptureEngine::RunTableStage(const CaptureStage& row, ReportSink& report, int& total) {
  Prepare(row.Preparation);
  if (Observer != nullptr) Observer->StageStarted(row, Port.GetBaudRate());
  const ReplyLineHandler intoMemory = [this](const char* line) { LoadMemoryLine(line); };
  total = RunStage(row.StatusText, row.Command, report,
                   row.Lines == StageLines::MemoryImage ? intoMemory : ReplyLineHandler());
  if (Observer != nullptr) {
    Observer->StageEnded(total, StageEndSeen, VerdictOf(row, total, StageEndSeen));
  }
  if (StageWasCutOff(report)) return false;
  return row.Runner == StageRunner::Plain || PassesTheRule(total);
}

void CaptureEngine::Prepare(StagePreparation preparation) {
  switch (preparation) {
    case StagePreparation::None:
      break;
    case StagePreparation::SwitchToFallbackSpeed:
      // Its result does not matter: a port that kept its speed fails the stage instead.
      Port.SetBaudRate(kFallbackBaudRate);
      break;
    case StagePreparation::ClearMemoryImage:
      std::memset(Memory, 0, sizeof Memory);
      break;
  }
}

int CaptureEngine::RunStage(const char* statusText, const char* command, ReportSink& report,
                            const ReplyLineHandler& handler) {
  StageEndSeen = StageEnd::Silence;
  Progress.ShowStatus(statusText);
  SendCommand(Port, command);
  const int total = ReadReply(report, handler);
  if (StageEndSeen == StageEnd::Silence && StopRequested()) StageEndSeen = StageEnd::Stopped;
  if (StageEndSeen == StageEnd::Silence && Port.ConnectionLost()) {
    StageEndSeen = StageEnd::ConnectionLost;
  }
  return total;
}

// Reply lines until two seconds of silence: each one to the handler, the observer and the
// report, and counted.
int CaptureEngine::ReadReply(ReportSink& report, const ReplyLineHandler& handler) {
  int total = 0;
  for (;;) {
    const int count =
        ReadLine(Port, LineBuffer, sizeof LineBuffer, kReplySilenceMs, kReplyLineEnds);
    if (count == 0) break;
    if (handler) handler(LineBuffer);
    if (Observer != nullptr) Observer->LineReceived(LineBuffer, count);
    if (!report.WriteLine(LineBuffer)) {
      StageEndSeen = StageEnd::ReportNotWritten;
      break;
    }
    AddSaturating(total, count);
    AddSaturating(BytesRead, count);
    ShowBytesRead();
  }
  return total;
}

void CaptureEngine::ShowBytesRead() {
  char text[32];
  std::snprintf(text, sizeof text, "%d bytes read.", BytesRead);
  Progress.ShowBytesRead(text);
}

int CaptureEngine::RunRequiredStage(const char* statusText, const char* command, ReportSink& report,
                                    const ReplyLineHandler& handler) {
  const int total = RunStage(statusText, command, report, handler);
  if (StageWasCutOff(report) || !PassesTheRule(total)) return 0;
  return total;
}

bool CaptureEngine::PassesTheRule(int total) {
  if (total >= kRequiredStageCharacters) return true;
  // Not a character at either speed: most likely the wrong port. Say which ports there are.
  Fail(CaptureOutcome::LoggerNotAnswering, kLoggerError,
       BytesRead == 0 ? PortAdvice(Chosen.ComPort, Chosen.DeviceName) : std::string());
  return false;
}

bool CaptureEngine::StageWasCutOff(const ReportSink& report) {
  switch (StageEndSeen) {
    case StageEnd::Silence:
      return false;
    case StageEnd::ReportNotWritten:
      Fail(CaptureOutcome::ReportNotWritten, kReportWriteError, report.WriteFailure());
      return true;
    case StageEnd::Stopped:
      // Whoever asked the program to stop is not waiting for a message.
      Fail(CaptureOutcome::Stopped, "", "");
      return true;
    case StageEnd::ConnectionLost:
      Fail(CaptureOutcome::ConnectionLost, kLoggerError, kConnectionLostDetail);
      return true;
  }
  return false;
}

int CaptureEngine::LoadMemoryLine(const char* line) {
  StoredRun run;
  const int whole = LoadHexDumpLine(Memory, line, &run);
  if (Observer != nullptr && run.Count > 0) Observer->MemoryFilled(Memory, run);
  return whole;
}

bool CaptureEngine::WriteAuditLog(ReportSink& report) {
  const int written = WriteAuditSection(Memory, report);
  if (Observer != nullptr) Observer->AuditSectionWritten(Memory);
  return written != 0;
}

void CaptureEngine::Fail(CaptureOutcome outcome, const char* message, std::string reason) {
  Failed = {outcome, message, std::move(reason)};
}

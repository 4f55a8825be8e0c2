// The capture run: the report's header, the stages one after another, the audit section.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "mainform/messages.h"
#include "mainform/report_file.h"
#include "mainform/tform1.h"
#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "platform/stop_request.h"
#include "serial/command_exchange.h"

using enum StageRunner;
using enum StageCondition;
using enum StagePreparation;

// The order of the rows matters. The image is cleared before the 0300 stage but not before 0310,
// so both replies load into one image, which the audit section uses after the last row. The 19200
// row has its turn only when the row before it received nothing.
const CaptureStage kCaptureStages[8] = {
    {"Reading PDAC (9600).", "...PDAC", Plain, nullptr, Always, None},
    {"Reading PDAC (19200).", "...PDAC", Required, nullptr, AfterSilence, SwitchToFallbackSpeed},
    {"Reading PDAH. (2/7)", "...PDAH\r", Required, nullptr, Always, None},
    {"Reading Memory 0300 (3/7)", "..000300PDADF", Required, &TForm1::LoadMemoryLine, Always,
     ClearMemoryImage},
    {"Reading Memory 0310 (4/7)", "..000310PDADF", Required, &TForm1::LoadMemoryLine, Always, None},
    {"Reading EEPROM (5/7)", "..0000PDAE3", Required, nullptr, Always, None},
    {"Reading Registers. (6/7)", "..0000PDARF", Required, nullptr, Always, None},
    {"Reading Data RAM. (7/7)", "..0071PDAD4", Required, nullptr, Always, None},
};

namespace {

constexpr int kFirstBaudRate = 9600;
constexpr int kFallbackBaudRate = 19200;
constexpr int kRequiredStageCharacters = 100;
constexpr std::uint32_t kReplySilenceMs = 2000;
constexpr const char* kReplyLineEnds = "\r\n";

bool WriteHeader(std::FILE* report, const UtcDateTime& now) {
  const std::string header = "\r\n" + ReportHeaderLine(now) + "\r\n";
  return WriteReportBytes(report, header.data(), header.size());
}

// Adds without passing INT_MAX.
void AddSaturating(int& total, int count) {
  // Compares before adding, because signed overflow is undefined: a total of INT_MAX - 5 and a
  // count of 10 give INT_MAX.
  total = count > INT_MAX - total ? INT_MAX : total + count;
}

std::string JoinedParagraphs(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n\n" + second;
}

std::string WithDetail(const char* message, const std::string& detail) {
  return JoinedParagraphs(message, detail);
}

}  // namespace

void TForm1::FormActivate(TObject* /*sender*/) {
  // Cancelled is the starting value, so a dismissed save dialog ends with it and no message.
  // Clearing the two texts keeps an earlier run's failure from reaching the observer.
  LastOutcome = CaptureOutcome::Cancelled;
  LastFailureMessage.clear();
  LastFailureDetail.clear();
  RunActivation();
  if (Observer != nullptr) Observer->RunEnded(LastOutcome, LastFailureMessage, LastFailureDetail);
}

void TForm1::RunActivation() {
  if (!SaveDialog1->Execute()) {
    Close();
    return;
  }
  ReportFile report;
  if (!report.Open(SaveDialog1->FileName())) {
    Abandon(CaptureOutcome::ReportNotOpened, kReportOpenError, report.Failure());
    return;
  }
  RunCapture(report.Stream());
  // Noted before the file is closed: a close that fails is reported only for a run that had
  // completed. An abandoned run has shown its message already, and a second one would replace the
  // first cause.
  const bool completed = LastOutcome == CaptureOutcome::Complete;
  if (!report.Close() && completed) {
    Abandon(CaptureOutcome::ReportNotWritten, kReportWriteError, report.Failure());
    return;
  }
  if (completed) {
    Application->MessageBox(kDoneMessage, Application->Title(), MB_ICONINFORMATION | MB_OK);
    Close();
  }
}

void TForm1::RunCapture(std::FILE* report) {
  // Counts over all stages of one run, not per stage, so it starts again here.
  BytesRead = 0;
  const UtcDateTime now = UtcNow();
  if (Observer != nullptr) Observer->RunStarted(now);
  if (!WriteHeader(report, now)) {
    Abandon(CaptureOutcome::ReportNotWritten, kReportWriteError, LastReportWriteFailure());
    return;
  }
  if (!OpenLoggerPort()) return;
  int previousTotal = -1;
  for (const CaptureStage& row : kCaptureStages) {
    // A silent first stage leaves 0 and the fallback row runs; after a total of 42 it is skipped
    // and the port keeps 9600. Once switched, the speed stays at 19200 for the remaining rows, as
    // none sets it back.
    if (row.Condition == StageCondition::AfterSilence && previousTotal != 0) continue;
    if (!RunTableStage(row, report, previousTotal)) return;
  }
  const int written = WriteAuditLog(report);
  if (Observer != nullptr) Observer->AuditSectionWritten(MemoryImage);
  if (!written) {
    Abandon(CaptureOutcome::ReportNotWritten, kReportWriteError, LastReportWriteFailure());
    return;
  }
  LastOutcome = CaptureOutcome::Complete;
}

// A device name, when there is one, goes before the port number. On false the failure has already
// been shown, so the caller just returns.
bool TForm1::OpenLoggerPort() {
  const int opened = DeviceName.empty()
                         ? Port.OpenPort(static_cast<std::uint8_t>(ComPort), kFirstBaudRate)
                         : Port.OpenDevice(DeviceName.c_str(), kFirstBaudRate);
  if (!opened) {
    Abandon(CaptureOutcome::PortNotOpened, kPortOpenError,
            JoinedParagraphs(Port.OpenFailure(), PortAdvice(ComPort, DeviceName)));
  }
  return opened != 0;
}

// False ends the run, with the failure already handled. A Plain stage may end with a total of 0
// and still return true, which is what lets the fallback row follow it. Preparation comes first so
// that the observer is given the speed in force for this stage.
bool TForm1::RunTableStage(const CaptureStage& row, std::FILE* report, int& total) {
  Prepare(row.Preparation);
  if (Observer != nullptr) Observer->StageStarted(row, Port.GetBaudRate());
  if (row.Runner == StageRunner::Required) {
    total = RunRequiredStage(row.StatusText, row.Command, report, row.LineHandler);
    return total != 0;
  }
  total = RunStage(row.StatusText, row.Command, report, row.LineHandler);
  return !StageWasCutOff();
}

void TForm1::Prepare(StagePreparation preparation) {
  switch (preparation) {
    case StagePreparation::None:
      break;
    case StagePreparation::SwitchToFallbackSpeed:
      // Its result does not matter: a port that kept its speed fails the stage instead.
      Port.SetBaudRate(kFallbackBaudRate);
      break;
    case StagePreparation::ClearMemoryImage:
      std::memset(MemoryImage, 0, sizeof MemoryImage);
      break;
  }
}

void TForm1::SetStatus(const char* text) {
  StatusLabel->SetCaption(text);
  Update();
}

// Sends the command and takes lines until ReadLine returns 0. The result is the number of
// characters counted; why the reading ended is left in LastStageEnd, which the caller must look at
// through StageWasCutOff before trusting the total.
int TForm1::RunStage(const char* statusText, const char* command, std::FILE* report,
                     StageLineHandler handler) {
  int total = 0;
  LastStageEnd = StageEnd::Silence;
  SetStatus(statusText);
  SendCommand(Port, command);
  for (;;) {
    const int count =
        ReadLine(Port, LineBuffer, sizeof LineBuffer, kReplySilenceMs, kReplyLineEnds);
    if (count == 0) break;
    if (handler != nullptr) (this->*handler)(LineBuffer, report);
    if (Observer != nullptr) Observer->LineReceived(LineBuffer, count);
    if (!WriteReportLine(report, LineBuffer)) {
      LastStageEnd = StageEnd::ReportNotWritten;
      break;
    }
    AddSaturating(total, count);
    AddSaturating(BytesRead, count);
    // The line's buffer is reused for the label text, so the handler, the observer and the report
    // must all have had the line before this.
    std::snprintf(LineBuffer, sizeof LineBuffer, "%d bytes read.", BytesRead);
    LabelBytesRead->SetCaption(LineBuffer);
    Application->ProcessMessages();
  }
  // A count of 0 from ReadLine does not tell silence from a stop or a lost port, so both are asked
  // here. A failed report write keeps its place, and a stop goes before a lost connection.
  if (LastStageEnd == StageEnd::Silence && StopRequested()) LastStageEnd = StageEnd::Stopped;
  if (LastStageEnd == StageEnd::Silence && Port.ConnectionLost()) {
    LastStageEnd = StageEnd::ConnectionLost;
  }
  if (Observer != nullptr) Observer->StageEnded(total, LastStageEnd);
  return total;
}

// Returns the total, or 0 once the run has been given up: 100 characters pass, 99 abandon the run.
int TForm1::RunRequiredStage(const char* statusText, const char* command, std::FILE* report,
                             StageLineHandler handler) {
  const int total = RunStage(statusText, command, report, handler);
  if (StageWasCutOff()) return 0;
  if (total >= kRequiredStageCharacters) return total;
  // Not a character at either speed: most likely the wrong port. Say which ports there are.
  Abandon(CaptureOutcome::LoggerNotAnswering, kLoggerError,
          BytesRead == 0 ? PortAdvice(ComPort, DeviceName) : std::string());
  return 0;
}

// More than a question: for any end but silence it also records the outcome and closes the form.
// Call it once per stage, or the message is shown twice.
bool TForm1::StageWasCutOff() {
  switch (LastStageEnd) {
    case StageEnd::Silence:
      return false;
    case StageEnd::ReportNotWritten:
      Abandon(CaptureOutcome::ReportNotWritten, kReportWriteError, LastReportWriteFailure());
      return true;
    case StageEnd::Stopped:
      // Whoever asked the program to stop is not waiting for a message box.
      LastOutcome = CaptureOutcome::Stopped;
      LastFailureDetail.clear();
      Close();
      return true;
    case StageEnd::ConnectionLost:
      Abandon(CaptureOutcome::ConnectionLost, kLoggerError,
              "The connection to the logger was lost (the port's device went away).");
      return true;
  }
  return false;
}

// Records the failure before showing it; FormActivate later hands the same fields to the observer.
// It does not end the run by itself, so callers must return after it.
void TForm1::Abandon(CaptureOutcome outcome, const char* message, const std::string& detail) {
  LastOutcome = outcome;
  LastFailureMessage = message;
  LastFailureDetail = detail;
  ShowError(WithDetail(message, detail).c_str());
  Close();
}

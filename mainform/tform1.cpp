/*
 * Runs a capture from a window. Activation asks for the report's name, hands port and report place
 * to RunCapture with the window's engine, and passes the result to ShowResult, which stores it,
 * shows a box if one is due, calls AfterReport and closes the window. The two labels are updated
 * through Progress, which is registered with the engine as a listener. The stage methods run a
 * single stage on that same engine, with a member function as the line handler.
 */
#include "mainform/tform1.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/capture_outcomes.h"
#include "capture/messages.h"
#include "capture/report_file.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TObject* owner) : TForm(owner, Form1Description()) {
  StatusLabel = Label("StatusLabel");
  SaveDialog1 = SaveDialog();
  LabelBytesRead = Label("LabelBytesRead");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnActivate = [this](TObject* sender) { FormActivate(sender); };
  ComPort = 1;
  // Progress is declared before Engine, so it is destroyed after it and outlives the engine that
  // it is registered with.
  Engine.AddListener(Progress);
}

TForm1::~TForm1() { Port.Close(); }

// The caption is built in FormShow, so a number set later does not appear there until the next
// show.
void TForm1::SetComPort(int number) { ComPort = number; }

void TForm1::FormShow(TObject* /*sender*/) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s - COM%i", Application->Title().c_str(), ComPort);
  SetCaption(caption);
}

void TForm1::ShowError(const char* message) {
  Application->MessageBox(message, Caption(), MB_ICONERROR | MB_OK);
}

void TForm1::FormActivate(TObject* /*sender*/) {
  if (!SaveDialog1->Execute()) {
    // Stored directly, not through ShowResult, so a cancelled dialog brings up no box and does not
    // run AfterReport.
    LastResult = {CaptureOutcome::Cancelled, {}, {}, {}};
    Close();
    return;
  }
  // A device name wins; the COM number counts only while DeviceName is empty.
  const ResolvedDevice port =
      DeviceName.empty() ? ResolvedDevice::OfComNumber(ComPort) : ResolvedDevice::Named(DeviceName);
  ShowResult(RunCapture({port, ReportPlace::At(SaveDialog1->FileName()), {}, {}}, Engine));
}

void TForm1::ShowResult(const CaptureResult& result) {
  // Stored first, so that Outcome() already answers for this run while the box is open and when
  // AfterReport runs.
  LastResult = result;
  switch (result.Outcome) {
    case CaptureOutcome::Complete:
      Application->MessageBox(kDoneMessage, Application->Title(), MB_ICONINFORMATION | MB_OK);
      break;
    case CaptureOutcome::Stopped:
    case CaptureOutcome::Cancelled:
    case CaptureOutcome::NotRun:
      // Whoever stopped the program is not waiting for a box.
      break;
    default:
      ShowError(result.Text().c_str());
      break;
  }
  // Decided apart from the box: an outcome that shows none still runs AfterReport if WroteReport
  // accepts it.
  if (AfterReport && WroteReport(result.Outcome))
    AfterReport(SaveDialog1->FileName(), result.Device);
  Close();
}

void TForm1::SetStatus(const char* text) {
  StatusLabel->SetCaption(text);
  Update();
}

void TForm1::StatusLines::StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) {
  Form.SetStatus(stage.StatusText);
}

void TForm1::StatusLines::BytesRead(int total) {
  // The longest count, 2147483647, takes 10 characters, the words 12 and the terminator 1, so 23
  // of the 32 bytes are used.
  char text[32];
  std::snprintf(text, sizeof text, "%d bytes read.", total);
  Form.LabelBytesRead->SetCaption(text);
  // Messages are handled in the middle of the run, so other handlers of the window may run before
  // this returns.
  Application->ProcessMessages();
}

ReplyLineHandler TForm1::HandlerFor(StageLineHandler handler, std::FILE* report) {
  // A null member pointer becomes an empty handler; wrapped in the lambda it would look callable
  // and be undefined when called.
  if (handler == nullptr) return {};
  return [this, handler, report](const char* line) { (this->*handler)(line, report); };
}

int TForm1::RunCallersStage(const char* statusText, const char* command, StageRunner runner,
                            std::FILE* report, StageLineHandler handler) {
  const CaptureStage stage{0,
                           statusText,
                           statusText,
                           command,
                           runner,
                           StageLines::ReportOnly,
                           StageCondition::Always,
                           StagePreparation::None};
  ReportStream lines(report);
  if (runner == StageRunner::Plain) {
    return Engine.RunStage(stage, lines, HandlerFor(handler, report)).Total;
  }
  const int total = Engine.RunRequiredStage(stage, lines, HandlerFor(handler, report));
  // A required stage that read nothing shows the engine's failure and closes the window before the
  // caller sees 0; a plain stage just returns its total.
  if (total == 0) ShowResult(Engine.Failure());
  return total;
}

int TForm1::RunStage(const char* statusText, const char* command, std::FILE* report,
                     StageLineHandler handler) {
  return RunCallersStage(statusText, command, StageRunner::Plain, report, handler);
}

int TForm1::RunRequiredStage(const char* statusText, const char* command, std::FILE* report,
                             StageLineHandler handler) {
  return RunCallersStage(statusText, command, StageRunner::Required, report, handler);
}

int TForm1::LoadMemoryLine(const char* line, std::FILE* /*report*/) {
  return Engine.LoadMemoryLine(line);
}

int TForm1::WriteAuditLog(std::FILE* report) {
  ReportStream lines(report);
  return Engine.WriteAuditLog(lines) ? 1 : 0;
}

// The main window: it holds the capture's state and runs the capture when first activated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mainform/capture_observer.h"
#include "mainform/memory_image.h"
#include "serial/commport.h"
#include "ui/ui.h"

class TForm1;

// Receives one reply line and the open report before the line is written; the result says
// whether the handler took the line up.
using StageLineHandler = int (TForm1::*)(const char* line, std::FILE* report);

// Plain: any total is accepted. Required: a total under 100 characters fails the run.
enum class StageRunner { Plain, Required };

// Whether a stage runs at all: always, or only when the stage before it brought nothing.
enum class StageCondition { Always, AfterSilence };

// What the run does just before the stage.
enum class StagePreparation { None, SwitchToFallbackSpeed, ClearMemoryImage };

struct CaptureStage {
  const char* StatusText;
  const char* Command;
  StageRunner Runner;
  StageLineHandler LineHandler;
  StageCondition Condition;
  StagePreparation Preparation;
};

// How the last capture run ended, for quorvane-cli's exit status.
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

inline constexpr std::size_t kLineBufferBytes = 500;

FormDescription Form1Description();

class TForm1 : public TForm {
 public:
  explicit TForm1(TObject* owner);
  ~TForm1() override;

  void SetComPort(int number);
  // Opens this device by its own name instead of COM<ComPort> (quorvane-cli's -d).
  void SetDeviceName(const std::string& name) { DeviceName = name; }
  // Tells `observer` (or nobody, for nullptr) how the next capture runs.
  void SetObserver(CaptureObserver* observer) { Observer = observer; }

  void FormShow(TObject* sender);
  void FormActivate(TObject* sender);
  void ShowError(const char* message);

  void SetStatus(const char* text);
  int RunStage(const char* statusText, const char* command, std::FILE* report,
               StageLineHandler handler);
  int RunRequiredStage(const char* statusText, const char* command, std::FILE* report,
                       StageLineHandler handler);

  int LoadMemoryLine(const char* line, std::FILE* report);
  // Sorts the audit records newest first and appends the section. 0 when a write failed.
  int WriteAuditLog(std::FILE* report);

  CaptureOutcome Outcome() const { return LastOutcome; }
  // The operating system's reason for the last failure, where it gave one.
  const std::string& FailureDetail() const { return LastFailureDetail; }

  MemoryImageBytes MemoryImage = {};
  TLabel* StatusLabel = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TLabel* LabelBytesRead = nullptr;
  int ComPort = 1;
  COMMPORT Port;
  // Saturates at INT_MAX: a logger that never falls silent must not overflow it.
  int BytesRead = 0;

 private:
  void RunActivation();
  void RunCapture(std::FILE* report);
  // Runs one row of the table; false when the run must stop.
  bool RunTableStage(const CaptureStage& row, std::FILE* report, int& total);
  void Prepare(StagePreparation preparation);
  bool OpenLoggerPort();
  // Ends the run (with an error box, but for a stop request) when the stage just run was cut
  // off; true if it was.
  bool StageWasCutOff();
  void Abandon(CaptureOutcome outcome, const char* message, const std::string& detail);

  std::string DeviceName;
  CaptureObserver* Observer = nullptr;
  std::string LastFailureMessage;
  char LineBuffer[kLineBufferBytes] = {};
  StageEnd LastStageEnd = StageEnd::Silence;
  CaptureOutcome LastOutcome = CaptureOutcome::NotRun;
  std::string LastFailureDetail;
};

extern TForm1* Form1;

// The stage table, in the order of the run: stage 1 at 9600 baud, stage 1 again at 19200 baud
// only when the logger said nothing at all, then stages 2 to 7.
extern const CaptureStage kCaptureStages[8];

// The main window: it holds the capture's state, runs the capture when first activated and
// shows how it went. The run itself is the capture engine's; the window gives it the two
// labels as its status lines and shows the boxes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "capture/capture_engine.h"
#include "capture/memory_image.h"
#include "serial/commport.h"
#include "ui/ui.h"

class TForm1;

// Receives one reply line and the open report before the line is written; the result says
// whether the handler took the line up.
using StageLineHandler = int (TForm1::*)(const char* line, std::FILE* report);

FormDescription Form1Description();

class TForm1 : public TForm {
 public:
  explicit TForm1(TObject* owner);
  ~TForm1() override;

  void SetComPort(int number);
  // Opens this device by its own name instead of COM<ComPort>.
  void SetDeviceName(const std::string& name) { DeviceName = name; }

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

  // How the last capture run ended.
  CaptureOutcome Outcome() const { return LastResult.Outcome; }

  // Runs after a capture that wrote a report, complete or not, once its box is gone and before
  // the window closes; it gets the report's name. Unset: nothing runs.
  std::function<void(const std::string& report)> AfterReport;

  MemoryImageBytes MemoryImage = {};
  TLabel* StatusLabel = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TLabel* LabelBytesRead = nullptr;
  int ComPort = 1;
  COMMPORT Port;
  // Saturates at INT_MAX: a logger that never falls silent must not overflow it.
  int BytesRead = 0;

 private:
  // The two labels as the run's status lines; the window repaints and handles its messages
  // after every reply line.
  class StatusLines final : public ProgressSink {
   public:
    explicit StatusLines(TForm1& form) : Form(form) {}
    void ShowStatus(const char* text) override { Form.SetStatus(text); }
    void ShowBytesRead(const char* text) override;

   private:
    TForm1& Form;
  };

  ReplyLineHandler HandlerFor(StageLineHandler handler, std::FILE* report);
  // The boxes that end a run, and the close.
  void ShowResult(const CaptureResult& result);

  std::string DeviceName;
  StatusLines Progress{*this};
  CaptureEngine Engine{Port, MemoryImage, BytesRead, Progress};
  CaptureResult LastResult;
};

extern TForm1* Form1;

// The main window: it holds the capture's state, runs the capture when first activated and
// shows how it went. The run itself is the capture run's (capture/capture_run.h), on the
// window's own port, memory image and count; the window gives it the two labels as its status
// lines and shows the boxes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "capture/capture_engine.h"
#include "capture/capture_run.h"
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
  // the window closes; it gets the report's name and the device the port stood for (empty when
  // it could not be opened). Unset: nothing runs.
  std::function<void(const std::string& report, const ResolvedDevice& device)> AfterReport;
  // What a box says of the ports when the port failed or the logger said nothing at all (the
  // program's words, given by start-up). Unset: nothing is added.
  void SetPortAdviser(PortAdviser adviser) { Engine.SetPortAdviser(std::move(adviser)); }

  MemoryImageBytes MemoryImage = {};
  TLabel* StatusLabel = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TLabel* LabelBytesRead = nullptr;
  int ComPort = 1;
  COMMPORT Port;
  // Saturates at INT_MAX: a logger that never falls silent must not overflow it.
  int BytesRead = 0;

 private:
  // The two labels as the run's status lines: the stage's status text above, "N bytes read."
  // below after every reply line, when the window also handles its messages.
  class StatusLines final : public CaptureObserver {
   public:
    explicit StatusLines(TForm1& form) : Form(form) {}
    void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) override;
    void BytesRead(int total) override;

   private:
    TForm1& Form;
  };

  ReplyLineHandler HandlerFor(StageLineHandler handler, std::FILE* report);
  // The lines the stage operations are given: a stage of the caller's status text and command.
  int RunCallersStage(const char* statusText, const char* command, StageRunner runner,
                      std::FILE* report, StageLineHandler handler);
  // The boxes that end a run, and the close.
  void ShowResult(const CaptureResult& result);

  std::string DeviceName;
  StatusLines Progress{*this};
  CaptureEngine Engine{Port, MemoryImage, BytesRead};
  CaptureResult LastResult;
};

extern TForm1* Form1;

// The capture run without a window: the report's header, the port, the stages one after
// another with their rules, the memory image and the audit section. It works over a port, a
// report, the two status lines and an observer, shows no message and returns how it ended;
// the window and quorvane-cli decide what to show.
#pragma once

#include <functional>
#include <string>

#include "capture/capture_observer.h"
#include "capture/capture_stages.h"
#include "capture/memory_image.h"
#include "capture/report_file.h"
#include "serial/commport.h"

// The two status lines: the stage above, the running byte count below.
class ProgressSink {
 public:
  // The status text of the stage that begins.
  virtual void ShowStatus(const char* text) = 0;
  // "N bytes read.", after every reply line.
  virtual void ShowBytesRead(const char* text) = 0;

 protected:
  ~ProgressSink() = default;
};

// Which port the run opens: COM<ComPort>, or a device by its own name when one is given.
struct PortChoice {
  int ComPort = 1;
  std::string DeviceName;
};

// Takes up a reply line before the report gets it.
using ReplyLineHandler = std::function<void(const char* line)>;

class CaptureEngine {
 public:
  // The engine works on the caller's port, memory image and byte count.
  CaptureEngine(COMMPORT& port, MemoryImageBytes& memory, int& bytesRead, ProgressSink& progress);

  // Tells `observer` (or nobody, for nullptr) how the runs go.
  void SetObserver(CaptureObserver* observer) { Observer = observer; }

  // The whole capture into the report at `reportPath`: opened for appending, the run, closed.
  CaptureResult Capture(const PortChoice& port, const std::string& reportPath);
  // The run into a report that is open already.
  CaptureResult Run(const PortChoice& port, ReportSink& report);

  // One stage: the status text, the command, the reply lines until two seconds of silence.
  // Returns the stage total. `handler` (may be empty) sees each line before the report.
  int RunStage(const char* statusText, const char* command, ReportSink& report,
               const ReplyLineHandler& handler);
  // A stage held to the 100-character rule: the total, or 0 when the stage failed or was cut
  // off (Failure() says how).
  int RunRequiredStage(const char* statusText, const char* command, ReportSink& report,
                       const ReplyLineHandler& handler);
  // Stores a hex-dump line in the memory image. 1 when it was a whole dump line.
  int LoadMemoryLine(const char* line);
  // Sorts the memory image's records newest first and appends the audit section.
  bool WriteAuditLog(ReportSink& report);

  // The failure that ended the run, if one did.
  const CaptureResult& Failure() const { return Failed; }

 private:
  CaptureResult RunStages(const PortChoice& port, ReportSink& report);
  bool WriteHeader(ReportSink& report);
  bool OpenLoggerPort(const PortChoice& port);
  // Runs one row of the table; false when the run must stop.
  bool RunTableStage(const CaptureStage& row, ReportSink& report, int& total);
  void Prepare(StagePreparation preparation);
  int ReadReply(ReportSink& report, const ReplyLineHandler& handler);
  // The 100-character rule: records the failure when `total` breaks it.
  bool PassesTheRule(int total);
  void ShowBytesRead();
  // Records why the run stops when the last stage's reading was cut off; true if it was.
  bool StageWasCutOff(const ReportSink& report);
  void Fail(CaptureOutcome outcome, const char* message, std::string reason);
  CaptureResult Finish(CaptureResult result);

  COMMPORT& Port;
  MemoryImageBytes& Memory;
  int& BytesRead;
  ProgressSink& Progress;
  CaptureObserver* Observer = nullptr;
  PortChoice Chosen;
  char LineBuffer[kLineBufferBytes] = {};
  StageEnd StageEndSeen = StageEnd::Silence;
  CaptureResult Failed;
};

// The capture run without a window: the report's header, the port, the stages one after
// another with their rules, the memory image and the audit section. It works over a channel
// opened by name, a report and its listeners (the status lines, the progress line, the
// record), shows no message and returns how it ended; the window and quorvane-cli decide what
// to show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "capture/capture_observer.h"
#include "capture/capture_stages.h"
#include "capture/memory_image.h"
#include "capture/report_file.h"
#include "ports/resolved_device.h"
#include "serial/communicator.h"

// Takes up a reply line before the report gets it.
using ReplyLineHandler = std::function<void(const char* line)>;

// What to tell a person when the chosen port failed or the logger said nothing at all: what
// the choice stood for and which ports there are. The words are the program's.
using PortAdviser = std::function<std::string(const ResolvedDevice& port)>;

// How one stage went: its total, and how the reading of its reply ended.
struct StageResult {
  int Total = 0;
  StageEnd End = StageEnd::Silence;
};

class CaptureEngine {
 public:
  // The engine works on the caller's port, memory image and byte count.
  CaptureEngine(PortChannel& port, MemoryImageBytes& memory, int& bytesRead);

  // Tells `listener` too how the runs go, from the next event on.
  void AddListener(CaptureObserver& listener) { Listeners.push_back(&listener); }
  void SetPortAdviser(PortAdviser adviser) { Adviser = std::move(adviser); }
  // The report is opened and the run's block (its empty line and header) written with the
  // logger's first line, not before the port is opened: a call that brings nothing leaves the
  // report as it was, or absent.
  void BeginTheBlockWithTheFirstLine(bool withTheFirstLine) {
    BlockWithTheFirstLine = withTheFirstLine;
  }

  // The whole capture into the report at `reportPath`: opened for appending, the run, closed.
  CaptureResult Capture(const ResolvedDevice& port, const std::string& reportPath);
  // The same into the report `reportName` in `folder`, which the caller holds: the report is
  // opened there without following a link.
  CaptureResult Capture(const ResolvedDevice& port, const FolderHandle& folder,
                        const std::string& reportName);

  // One stage: its status text shown, its command sent, the reply lines until two seconds of
  // silence. `handler` (may be empty) sees each line before the report.
  StageResult RunStage(const CaptureStage& stage, ReportSink& report,
                       const ReplyLineHandler& handler);
  // A stage held to the 100-character rule: the total, or 0 when the stage failed or was cut
  // off (Failure() says how).
  int RunRequiredStage(const CaptureStage& stage, ReportSink& report,
                       const ReplyLineHandler& handler);
  // Stores a hex-dump line in the memory image. 1 when it was a whole dump line.
  int LoadMemoryLine(const char* line);
  // Sorts the memory image's records newest first and appends the audit section.
  bool WriteAuditLog(ReportSink& report);

  // The failure that ended the run, if one did.
  const CaptureResult& Failure() const { return Failed; }

 private:
  // The run into the report that `open` opens (before the port, or with the logger's first
  // line): the stages, then the close.
  CaptureResult CaptureInto(const ResolvedDevice& port, ReportFile& report,
                            const std::function<bool()>& open);
  // `open`: the report's open, when it waits for the first line.
  CaptureResult RunStages(const ResolvedDevice& port, ReportFile& file,
                          const std::function<bool()>& open);
  CaptureResult Finish(CaptureResult result);
  bool OpenLoggerPort(const ResolvedDevice& port);
  // Runs one row of the table; false when the run must stop.
  bool RunTableStage(const CaptureStage& row, ReportSink& report, int& total);
  void Prepare(StagePreparation preparation);
  // Reply lines until two seconds of silence; false when the report stopped taking them.
  bool ReadReply(ReportSink& report, const ReplyLineHandler& handler, int& total);
  // The 100-character rule: records the failure when `total` breaks it.
  bool PassesTheRule(int total);
  template <typename Event>
  void Tell(Event event) {
    for (CaptureObserver* listener : Listeners) event(*listener);
  }
  // Records why the run stops when a stage's reading was cut off; true if it was.
  bool CutOff(const StageResult& stage, const ReportSink& report);
  std::string Advice() const { return Adviser ? Adviser(Chosen) : std::string(); }
  void Fail(CaptureOutcome outcome, const char* message, std::string reason);
  // Hands what the port's device said to the listeners, and keeps it for a failure's reason.
  void PassOnNotes();

  PortChannel& Port;
  MemoryImageBytes& Memory;
  int& BytesRead;
  std::vector<CaptureObserver*> Listeners;
  PortAdviser Adviser;
  bool BlockWithTheFirstLine = false;
  // Which port the run opens: COM n, or a device by its own name.
  ResolvedDevice Chosen;
  // What the port stood for, once open.
  ResolvedDevice OpenedDevice = ResolvedDevice::Named("");
  char LineBuffer[kLineBufferBytes] = {};
  std::vector<std::string> Notes;
  CaptureResult Failed;
};

// Something that watches a capture run as it goes: the window's two status lines, the
// terminal's progress line, quorvane-cli's --json record. The run tells each what happened and
// when, as facts (the stage's row, counts as numbers); they change nothing in the run or the
// report. Each event does nothing unless a listener wants it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_stages.h"
#include "capture/memory_image.h"
#include "platform/clock.h"
#include "ports/resolved_device.h"

// How a run ended: the outcome, and for a failure the message shown and the system's reason.
struct CaptureResult {
  CaptureOutcome Outcome = CaptureOutcome::NotRun;
  std::string Message;
  std::string Reason;
  // What the port's device said during the run (also in Reason for a failure of the logger).
  std::vector<std::string> Notes;
  // The device the port stood for once open (a serial device, a device server), as the
  // listeners were told; named "" when it never opened.
  ResolvedDevice Device = ResolvedDevice::Named("");
  // The message and, after an empty line, the reason: what a message box or a terminal shows.
  std::string Text() const;
};

class CaptureObserver {
 public:
  // The report's header was written with this time.
  virtual void RunStarted(const UtcDateTime& /*header*/) {}
  // The port is open: the device its name stood for (a serial device, a device server), as
  // the result names it too.
  virtual void PortOpened(const ResolvedDevice& /*device*/) {}
  // What the port's device had to say (a device server that set another speed than asked).
  virtual void PortNote(const std::string& /*note*/) {}
  // A stage begins at the port's speed: a row of the stage table (TableRowOf tells which), or
  // a stage the caller made up (the window's RunStage with a status text of its own).
  virtual void StageStarted(const CaptureStage& /*stage*/, std::uint32_t /*baudRate*/) {}
  // One reply line as the report received it (at most 499 characters) and its full count.
  virtual void LineReceived(const char* /*line*/, int /*count*/) {}
  // The characters of every reply line of the run so far, after each line.
  virtual void BytesRead(int /*total*/) {}
  // The line just received filled `run` of the memory image.
  virtual void MemoryFilled(const MemoryImageBytes& /*image*/, const StoredRun& /*run*/) {}
  virtual void StageEnded(int /*total*/, StageEnd /*end*/, StageVerdict /*verdict*/) {}
  // The image, sorted newest first, from which the audit section was just written.
  virtual void AuditSectionWritten(const MemoryImageBytes& /*sorted*/) {}
  virtual void RunEnded(const CaptureResult& /*result*/) {}

 protected:
  ~CaptureObserver() = default;
};

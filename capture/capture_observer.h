// Something that watches a capture run as it goes (quorvane-cli's --json record). The run tells
// it what happened and when; it changes nothing in the run, the report or the window.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_stages.h"
#include "capture/memory_image.h"
#include "platform/clock.h"

// How a run ended: the outcome, and for a failure the message shown and the system's reason.
struct CaptureResult {
  CaptureOutcome Outcome = CaptureOutcome::NotRun;
  std::string Message;
  std::string Reason;
  // The message and, after an empty line, the reason: what a message box or a terminal shows.
  std::string Text() const;
};

class CaptureObserver {
 public:
  // The report's header was written with this time.
  virtual void RunStarted(const UtcDateTime& header) = 0;
  virtual void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) = 0;
  // One reply line as the report received it (at most 499 characters) and its full count.
  virtual void LineReceived(const char* line, int count) = 0;
  // The line just received filled `run` of the memory image.
  virtual void MemoryFilled(const MemoryImageBytes& image, const StoredRun& run) = 0;
  virtual void StageEnded(int total, StageEnd end, StageVerdict verdict) = 0;
  // The image, sorted newest first, from which the audit section was just written.
  virtual void AuditSectionWritten(const MemoryImageBytes& sorted) = 0;
  virtual void RunEnded(const CaptureResult& result) = 0;

 protected:
  ~CaptureObserver() = default;
};

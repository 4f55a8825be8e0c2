// Something that watches a capture run as it goes (quorvane-cli's --json record). The run tells
// it what happened and when; it changes nothing in the run, the report or the window.
#pragma once

#include <cstdint>
#include <string>

#include "mainform/memory_image.h"
#include "platform/clock.h"

struct CaptureStage;
enum class CaptureOutcome;

// How the reading of a stage's reply ended.
enum class StageEnd { Silence, ReportNotWritten, ConnectionLost, Stopped };

class CaptureObserver {
 public:
  // The report's header was written with this time.
  virtual void RunStarted(const UtcDateTime& header) = 0;
  virtual void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) = 0;
  // One reply line as the report received it (at most 499 characters) and its full count.
  virtual void LineReceived(const char* line, int count) = 0;
  virtual void StageEnded(int total, StageEnd end) = 0;
  // The image, sorted newest first, from which the audit section was just written.
  virtual void AuditSectionWritten(const MemoryImageBytes& sorted) = 0;
  // The run is over: how, and the message and the system's reason shown for a failure.
  virtual void RunEnded(CaptureOutcome outcome, const std::string& message,
                        const std::string& reason) = 0;

 protected:
  ~CaptureObserver() = default;
};

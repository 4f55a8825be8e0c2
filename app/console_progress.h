// quorvane-cli's status lines on standard error: on a terminal one line redrawn in place (the
// stage of seven, a bar, the bytes so far, the time taken and left: see progress_line.h), else a
// plain line per stage (the byte count printed when the stage ends rather than after every
// reply line). Messages end the progress output before they are printed.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/progress_line.h"
#include "capture/capture_engine.h"

class ConsoleProgress final : public ProgressSink {
 public:
  // `quiet`: print errors only. The lines go to standard error, in place when it is a terminal,
  // and the line is redrawn every half second, so that its times move on during the
  // protocol's pauses and silences too.
  explicit ConsoleProgress(bool quiet);
  // The same onto `stream`, in place or not as told, redrawn only when the capture reports.
  ConsoleProgress(bool quiet, std::FILE* stream, bool inPlace);
  ~ConsoleProgress();
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  void ShowStatus(const char* text) override;
  void ShowBytesRead(const char* text) override;

  // Ends the progress output, then prints `text` on standard output (but when quiet) or, for
  // an error, on standard error.
  void Message(const std::string& text, bool isError);
  // Ends the progress output before another line of text is printed.
  void Finish();

 private:
  void FinishLocked();
  void Redraw();
  void FlushCount();
  void Tick();

  bool Quiet;
  std::FILE* Stream;
  bool InPlace;
  bool Drawn = false;
  CaptureProgressLine Line;
  std::string Count;  // the last "N bytes read."
  bool PendingCount = false;

  // The ticker redraws while a line is drawn; the capture's own calls come from another thread.
  std::mutex Lock;
  std::condition_variable Wake;
  bool Ending = false;
  std::thread Ticker;
};

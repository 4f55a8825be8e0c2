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
  // `quiet`: print errors only. The lines go to standard error. On a terminal a thread of its
  // own draws the line, at most 20 times a second and at least every half second: its times
  // move on during the protocol's pauses, and a terminal that stops taking output (Ctrl+S)
  // holds up that thread, never the capture.
  explicit ConsoleProgress(bool quiet);
  // The same onto `stream`, in place or not as told, drawn by the caller's thread whenever the
  // capture reports.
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
  // Under `State`: the line has news for the drawer.
  void Changed();
  void DrawLoop();
  void Write(const std::string& text);
  void FlushCount();

  bool Quiet;
  std::FILE* Stream;
  bool InPlace;
  bool Ticking = false;  // the drawer thread draws the line

  // What the line shows, and whether it is on the screen. Writes to the stream are under
  // `Writing`, taken before `State` where both are held.
  std::mutex Writing;
  std::mutex State;
  std::condition_variable Wake;
  CaptureProgressLine Line;
  bool Active = false;  // a stage has begun and the line has not been ended
  bool Drawn = false;
  bool News = false;
  bool Ending = false;
  std::string Count;  // the last "N bytes read."
  bool PendingCount = false;
  std::thread Drawer;
};

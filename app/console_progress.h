// quorvane-cli's status lines on standard error: on a terminal one line redrawn in place (the
// stage of seven, a bar, the bytes so far, the time taken and left: see progress_line.h), cut
// to the terminal's width; else (a pipe, a file, TERM=dumb, a terminal the system does not
// know) a plain line per stage (the byte count printed when the stage ends rather than after
// every reply line), without an escape sequence. Messages end the progress output first.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/progress_line.h"
#include "capture/capture_engine.h"

class ConsoleProgress final : public CaptureObserver {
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

  void PortOpened(const ResolvedDevice& device) override;
  void PortNote(const std::string& note) override;
  void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) override;
  void BytesRead(int total) override;

  // Ends the progress output, then prints `text` on standard output (but when quiet) or, for
  // an error, on standard error.
  void Message(const std::string& text, bool isError);
  // Ends the progress output before another line of text is printed.
  void Finish();

 private:
  // There is something new to write: the drawer writes it, or (without one) the caller now.
  void Changed();
  void DrawLoop();
  void Write(const std::string& text);
  // Under `State`: what is to be written now, the queued lines and the line redrawn.
  std::string Taken();
  // Under `State`: what redraws the line in place.
  std::string Redraw() const;
  // Under `State`: the last "N bytes read." of the stage into the queue.
  void QueueCount();
  // A line of its own above the progress (or among the plain lines), then the drawing goes on.
  void Say(const std::string& line);

  bool Quiet;
  std::FILE* Stream;
  bool InPlace;
  bool Ticking = false;  // the drawer thread writes to the terminal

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
  int Count = 0;  // the characters so far
  bool PendingCount = false;
  std::string Queue;  // plain lines not yet written
  std::thread Drawer;
};

// quorvane-cli's status lines on standard error: on a terminal one line redrawn in place, else
// a plain line per stage (the byte count printed when the stage ends rather than after every
// reply line). Messages end the progress output before they are printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_engine.h"

class ConsoleProgress final : public ProgressSink {
 public:
  // `quiet`: print errors only.
  explicit ConsoleProgress(bool quiet);

  void ShowStatus(const char* text) override { SetLine(0, text); }
  void ShowBytesRead(const char* text) override { SetLine(1, text); }

  // Ends the progress output, then prints `text` on standard output (but when quiet) or, for
  // an error, on standard error.
  void Message(const std::string& text, bool isError);
  // Ends the progress output before another line of text is printed.
  void Finish();

 private:
  void SetLine(std::size_t index, const std::string& text);
  void Redraw();
  void FlushCount();

  bool Quiet;
  bool InPlace;
  bool Drawn = false;
  bool PendingCount = false;
  std::vector<std::string> Lines;
};

// The console backend: no window. The save dialog answers with a path the program gives,
// label captions become a progress line on stderr, message boxes become lines of text.
#pragma once

#include <string>

struct ConsoleSettings {
  std::string ReportPath;  // what the save dialog answers; empty: the dialog is cancelled
  bool Quiet = false;      // print errors only
};

ConsoleSettings& TheConsoleSettings();

#include "app/console_progress.h"

#include "platform/terminal.h"

ConsoleProgress::ConsoleProgress(bool quiet) : Quiet(quiet), InPlace(IsTerminal(stderr)) {}

void ConsoleProgress::SetLine(std::size_t index, const std::string& text) {
  if (Quiet) return;
  if (Lines.size() <= index) Lines.resize(index + 1);
  Lines[index] = text;
  if (InPlace) {
    Redraw();
    return;
  }
  if (index == 0) {
    // The count of the stage before, then the new stage.
    FlushCount();
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    PendingCount = true;
  }
}

void ConsoleProgress::Finish() {
  if (InPlace) {
    if (Drawn) std::fputc('\n', stderr);
    Drawn = false;
  } else {
    FlushCount();
  }
  std::fflush(stderr);
}

void ConsoleProgress::Message(const std::string& text, bool isError) {
  Finish();
  if (!isError && Quiet) return;
  std::FILE* stream = isError ? stderr : stdout;
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

void ConsoleProgress::Redraw() {
  std::string text;
  for (const std::string& line : Lines) {
    if (line.empty()) continue;
    if (!text.empty()) text += "  ";
    text += line;
  }
  std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
  std::fflush(stderr);
  Drawn = true;
}

void ConsoleProgress::FlushCount() {
  if (PendingCount && Lines.size() > 1) std::fprintf(stderr, "%s\n", Lines[1].c_str());
  PendingCount = false;
}

#include "app/console_progress.h"

#include <chrono>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace {
constexpr std::chrono::milliseconds kTickInterval{500};
}  // namespace

ConsoleProgress::ConsoleProgress(bool quiet) : ConsoleProgress(quiet, stderr, IsTerminal(stderr)) {
  if (InPlace && !Quiet) Ticker = std::thread([this] { Tick(); });
}

ConsoleProgress::ConsoleProgress(bool quiet, std::FILE* stream, bool inPlace)
    : Quiet(quiet), Stream(stream), InPlace(inPlace) {}

ConsoleProgress::~ConsoleProgress() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Ending = true;
  }
  Wake.notify_all();
  if (Ticker.joinable()) Ticker.join();
}

void ConsoleProgress::Tick() {
  std::unique_lock<std::mutex> hold(Lock);
  while (!Wake.wait_for(hold, kTickInterval, [this] { return Ending; })) {
    if (Drawn) Redraw();
  }
}

void ConsoleProgress::ShowStatus(const char* text) {
  if (Quiet) return;
  const std::lock_guard<std::mutex> hold(Lock);
  Line.StageBegins(text, TickCount());
  if (InPlace) {
    Redraw();
    return;
  }
  // The count of the stage before, then the new stage.
  FlushCount();
  std::fprintf(Stream, "%s\n", text);
}

void ConsoleProgress::ShowBytesRead(const char* text) {
  if (Quiet) return;
  const std::lock_guard<std::mutex> hold(Lock);
  Count = text;
  // "N bytes read."
  Line.BytesRead(std::strtoull(text, nullptr, 10), TickCount());
  if (InPlace) {
    Redraw();
    return;
  }
  PendingCount = true;
}

void ConsoleProgress::Finish() {
  const std::lock_guard<std::mutex> hold(Lock);
  FinishLocked();
}

void ConsoleProgress::FinishLocked() {
  if (InPlace) {
    if (Drawn) std::fputc('\n', Stream);
    Drawn = false;
  } else {
    FlushCount();
  }
  std::fflush(Stream);
}

void ConsoleProgress::Message(const std::string& text, bool isError) {
  const std::lock_guard<std::mutex> hold(Lock);
  FinishLocked();
  if (!isError && Quiet) return;
  std::FILE* stream = isError ? stderr : stdout;
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

void ConsoleProgress::Redraw() {
  std::fprintf(Stream, "\r%s\x1b[K", Line.Text(TickCount()).c_str());
  std::fflush(Stream);
  Drawn = true;
}

void ConsoleProgress::FlushCount() {
  if (PendingCount) std::fprintf(Stream, "%s\n", Count.c_str());
  PendingCount = false;
}

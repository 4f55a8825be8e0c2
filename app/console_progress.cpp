#include "app/console_progress.h"

#include <chrono>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace {
constexpr std::chrono::milliseconds kLongestBetweenDraws{500};
constexpr std::chrono::milliseconds kShortestBetweenDraws{50};
}  // namespace

ConsoleProgress::ConsoleProgress(bool quiet) : ConsoleProgress(quiet, stderr, IsTerminal(stderr)) {
  if (InPlace && !Quiet) {
    Ticking = true;
    Drawer = std::thread([this] { DrawLoop(); });
  }
}

ConsoleProgress::ConsoleProgress(bool quiet, std::FILE* stream, bool inPlace)
    : Quiet(quiet), Stream(stream), InPlace(inPlace) {}

ConsoleProgress::~ConsoleProgress() {
  {
    const std::lock_guard<std::mutex> hold(State);
    Ending = true;
  }
  Wake.notify_all();
  if (Drawer.joinable()) Drawer.join();
}

void ConsoleProgress::ShowStatus(const char* text) {
  if (Quiet) return;
  if (!InPlace) {
    const std::lock_guard<std::mutex> writing(Writing);
    const std::lock_guard<std::mutex> hold(State);
    // The count of the stage before, then the new stage.
    FlushCount();
    std::fprintf(Stream, "%s\n", text);
    std::fflush(Stream);
    return;
  }
  const std::lock_guard<std::mutex> hold(State);
  Line.StageBegins(text, TickCount());
  Active = true;
  Changed();
}

void ConsoleProgress::ShowBytesRead(const char* text) {
  if (Quiet) return;
  const std::lock_guard<std::mutex> hold(State);
  Count = text;
  if (!InPlace) {
    PendingCount = true;
    return;
  }
  // "N bytes read."
  Line.BytesRead(std::strtoull(text, nullptr, 10), TickCount());
  Changed();
}

void ConsoleProgress::Changed() {
  if (Ticking) {
    News = true;
    Wake.notify_one();
    return;
  }
  std::fprintf(Stream, "\r%s\x1b[K", Line.Text(TickCount()).c_str());
  std::fflush(Stream);
  Drawn = true;
}

void ConsoleProgress::DrawLoop() {
  std::unique_lock<std::mutex> hold(State);
  while (!Ending) {
    Wake.wait_for(hold, kLongestBetweenDraws, [this] { return Ending || News; });
    if (Ending) break;
    News = false;
    if (!Active) continue;
    hold.unlock();
    {
      // The stream may block (a terminal told to stop): only this thread waits for it.
      const std::lock_guard<std::mutex> writing(Writing);
      hold.lock();
      const bool draw = Active;
      std::string text = "\r";
      text += Line.Text(TickCount());
      text += "\x1b[K";
      if (draw) Drawn = true;
      hold.unlock();
      if (draw) Write(text);
    }
    hold.lock();
    Wake.wait_for(hold, kShortestBetweenDraws, [this] { return Ending; });
  }
}

void ConsoleProgress::Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), Stream);
  std::fflush(Stream);
}

void ConsoleProgress::Finish() {
  const std::lock_guard<std::mutex> writing(Writing);
  bool endLine = false;
  {
    const std::lock_guard<std::mutex> hold(State);
    Active = false;
    endLine = Drawn;
    Drawn = false;
    if (!InPlace) FlushCount();
  }
  if (endLine) Write("\n");
  std::fflush(Stream);
}

void ConsoleProgress::Message(const std::string& text, bool isError) {
  Finish();
  if (!isError && Quiet) return;
  std::FILE* stream = isError ? stderr : stdout;
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

void ConsoleProgress::FlushCount() {
  if (PendingCount) std::fprintf(Stream, "%s\n", Count.c_str());
  PendingCount = false;
}

#include "app/console_progress.h"

#include <chrono>
#include <cstdlib>

#include "app/terminal_line.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/thread_start.h"

namespace {
constexpr std::chrono::milliseconds kLongestBetweenDraws{500};
constexpr std::chrono::milliseconds kShortestBetweenDraws{50};
}  // namespace

ConsoleProgress::ConsoleProgress(bool quiet)
    : ConsoleProgress(quiet, stderr, CanRedrawInPlace(stderr)) {
  // A terminal may be stopped (Ctrl+S), plain or not: only the drawer waits for it.
  // Without a thread of its own (the system's limit of threads reached) the capture's thread
  // draws, as it does on a pipe.
  std::string noThread;
  if (IsTerminal(stderr) && !Quiet) {
    Ticking = StartThread([this] { DrawLoop(); }, Drawer, noThread);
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

// A device server is named once connected; a serial port needs no line of its own.
void ConsoleProgress::PortOpened(const ResolvedDevice& device) {
  if (device.IsDeviceServer()) Say("Connected to " + device.Text + ".");
}

void ConsoleProgress::PortNote(const std::string& note) { Say("Note: " + note + "."); }

void ConsoleProgress::Say(const std::string& line) {
  if (Quiet) return;
  {
    const std::lock_guard<std::mutex> hold(State);
    if (!InPlace) QueueCount();
    // In place, the line drawn so far is cleared first.
    Queue.append(InPlace && Drawn ? kClearTerminalLine : "").append(line).append("\n");
  }
  Changed();
}

void ConsoleProgress::StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) {
  if (Quiet) return;
  {
    const std::lock_guard<std::mutex> hold(State);
    if (InPlace) {
      Line.StageBegins(stage, TickCount());
      Active = true;
    } else {
      // The count of the stage before, then the new stage.
      QueueCount();
      Queue.append(stage.StatusText).append("\n");
    }
  }
  Changed();
}

void ConsoleProgress::BytesRead(int total) {
  if (Quiet) return;
  {
    const std::lock_guard<std::mutex> hold(State);
    Count = total;
    if (!InPlace) {
      PendingCount = true;
      return;
    }
    Line.BytesRead(static_cast<std::uint64_t>(total), TickCount());
  }
  Changed();
}

void ConsoleProgress::Changed() {
  if (Ticking) {
    {
      const std::lock_guard<std::mutex> hold(State);
      News = true;
    }
    Wake.notify_one();
    return;
  }
  const std::lock_guard<std::mutex> writing(Writing);
  std::string text;
  {
    const std::lock_guard<std::mutex> hold(State);
    text = Taken();
  }
  Write(text);
}

std::string ConsoleProgress::Taken() {
  std::string text;
  text.swap(Queue);
  if (InPlace && Active) {
    text += Redraw();
    Drawn = true;
  }
  return text;
}

void ConsoleProgress::DrawLoop() {
  std::unique_lock<std::mutex> hold(State);
  while (!Ending) {
    Wake.wait_for(hold, kLongestBetweenDraws, [this] { return Ending || News; });
    if (Ending) break;
    News = false;
    if (Queue.empty() && !(InPlace && Active)) continue;
    hold.unlock();
    {
      // The stream may block (a terminal told to stop): only this thread waits for it.
      const std::lock_guard<std::mutex> writing(Writing);
      hold.lock();
      const std::string text = Taken();
      hold.unlock();
      Write(text);
    }
    hold.lock();
    Wake.wait_for(hold, kShortestBetweenDraws, [this] { return Ending; });
  }
}

// The width is asked at each redraw: the terminal may have been made narrower.
std::string ConsoleProgress::Redraw() const {
  return RedrawnTerminalLine(Line.Text(TickCount()), TerminalColumns(Stream));
}

void ConsoleProgress::Write(const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), Stream);
  std::fflush(Stream);
}

void ConsoleProgress::Finish() {
  const std::lock_guard<std::mutex> writing(Writing);
  std::string text;
  {
    const std::lock_guard<std::mutex> hold(State);
    if (!InPlace) QueueCount();
    text.swap(Queue);
    if (Drawn) text += "\n";
    Active = false;
    Drawn = false;
  }
  Write(text);
  std::fflush(Stream);
}

void ConsoleProgress::Message(const std::string& text, bool isError) {
  Finish();
  if (!isError && Quiet) return;
  std::FILE* stream = isError ? stderr : stdout;
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

// The window's text for the count, on a line of its own.
void ConsoleProgress::QueueCount() {
  if (PendingCount) Queue.append(std::to_string(Count)).append(" bytes read.\n");
  PendingCount = false;
}

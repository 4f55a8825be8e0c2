#include "app/collect_progress.h"

#include <algorithm>
#include <chrono>

#include "app/result_table.h"
#include "app/terminal_line.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/thread_start.h"
#include "text/grouped_number.h"
#include "text/quoted_name.h"

namespace {

constexpr std::chrono::milliseconds kBetweenDraws{500};
// Another site is the slowest only when longer by more than this: sites that run alike take
// turns by fractions of a second.
constexpr std::uint64_t kClearlySlowerMs = 3000;
// The estimate moves earlier only by more than this, else it counts down.
constexpr std::uint32_t kClearlyEarlierMs = 1500;

// ": MESSAGE (the reason's first line)".
std::string WhyItFailed(const SiteResult& result) {
  if (result.Last.Message.empty()) return {};
  std::string why = ": " + result.Last.Message;
  const std::string reason = FirstLineOfReason(result);
  if (!reason.empty()) why += " (" + reason + ")";
  return why;
}

// A line of its own for a site that ended: on a pipe or in a log.
std::string EndedLine(const Site& site, const SiteResult& result) {
  std::string line = QuotedNameCut(site.Name) + ": " + OutcomeName(result) + ", stage " +
                     StageOfSeven(result.StageReached) + ", " + GroupedNumber(result.Bytes) +
                     " bytes, " + ClockTime(result.Milliseconds);
  if (result.Tries > 1) line += ", " + std::to_string(result.Tries) + " tries";
  if (!result.ReportPath.empty())
    line += ", " + QuotedNameCut(result.ReportPath, kLongestShownPath);
  if (result.Outcome != SiteResult::End::Complete) line += WhyItFailed(result);
  return line;
}

// A line for a try that failed and will be repeated.
std::string TryFailedLine(const Site& site, const SiteResult& result, std::uint32_t pauseMs) {
  return QuotedNameCut(site.Name) + ": try " + std::to_string(result.Tries) + ": " +
         OutcomeName(result) + ", stage " + StageOfSeven(result.StageReached) +
         WhyItFailed(result) + "; trying again in " + ClockTime(pauseMs);
}

// What the slowest site does: opening its port before the first stage, else the stage's title
// without the full stop some titles end in (a comma follows it).
std::string WhatItDoes(const std::string& title, int stage) {
  if (stage == 0) return "opening its port";
  std::string what = "[" + StageOfSeven(static_cast<std::size_t>(stage)) + "] ";
  // Copies the title less one final full stop: "Reading." has 8 characters, of which 7 are
  // appended. The test for an empty title comes first because back() needs at least one character.
  what.append(title, 0, !title.empty() && title.back() == '.' ? title.size() - 1 : title.size());
  return what;
}

}  // namespace

CollectProgress::CollectProgress(const std::vector<Site>& sites, std::size_t jobs, bool quiet,
                                 std::uint32_t callWindowMs)
    : Sites(sites),
      Jobs(std::max<std::size_t>(jobs, 1)),
      Quiet(quiet),
      InPlace(!quiet && CanRedrawInPlace(stderr)),
      WindowEnds(TickCount() + callWindowMs),
      Ended(sites.size(), false) {
  // Without a thread of its own the line cannot be redrawn: a line for each site instead.
  std::string reason;
  if (InPlace && !StartThread([this] { DrawLoop(); }, Drawer, reason)) InPlace = false;
}

CollectProgress::~CollectProgress() { Finish(); }

void CollectProgress::Finish() {
  {
    const std::lock_guard<std::mutex> hold(State);
    // A second call, such as the destructor's after an explicit Finish, has nothing left to do.
    if (Ending) return;
    Ending = true;
  }
  Wake.notify_all();
  // State must be free here: the drawer takes it again before it can see Ending and leave its
  // loop.
  if (Drawer.joinable()) Drawer.join();
  std::string said;
  {
    const std::lock_guard<std::mutex> hold(State);
    // Lines queued after the drawer's last pass would be lost if they were not written here.
    said.swap(Said);
  }
  // Drawn needs no lock now, as the thread that sets it has been joined.
  if (Drawn) std::fputs(kClearTerminalLine, stderr);
  std::fputs(said.c_str(), stderr);
  std::fflush(stderr);
}

void CollectProgress::SiteStarted(std::size_t site, unsigned attempt) {
  const std::lock_guard<std::mutex> hold(State);
  // A call that brought nothing begins its site's first try again: the site is begun once.
  if (attempt == 1 && Now.count(site) == 0) ++Started;
  Now[site] = Running{};
}

void CollectProgress::SiteStage(std::size_t site, const CaptureStage& stage) {
  const std::lock_guard<std::mutex> hold(State);
  Running& running = Now[site];
  running.Progress.StageBegins(stage, TickCount());
  running.Stage = stage.Number;
  running.Title = stage.Title;
}

void CollectProgress::SiteBytes(std::size_t site, std::uint64_t total) {
  const std::lock_guard<std::mutex> hold(State);
  Now[site].Progress.BytesRead(total, TickCount());
}

void CollectProgress::SiteTryFailed(std::size_t site, const SiteResult& result,
                                    std::uint32_t pauseMs) {
  // The site keeps its entry in Now during the pause, so the progress line goes on counting it as
  // running.
  if (InPlace || Quiet) return;
  std::fprintf(stderr, "%s\n", TryFailedLine(Sites[site], result, pauseMs).c_str());
  std::fflush(stderr);
}

void CollectProgress::SiteEnded(std::size_t site, const SiteResult& result) {
  const bool failed = result.Outcome != SiteResult::End::Complete;
  {
    const std::lock_guard<std::mutex> hold(State);
    Now.erase(site);
    if (site < Ended.size()) Ended[site] = true;
    ++Done;
    if (failed) ++Failed;
  }
  if (InPlace || (Quiet && !failed)) return;
  std::fprintf(stderr, "%s\n", EndedLine(Sites[site], result).c_str());
  std::fflush(stderr);
}

void CollectProgress::FewerAtOnce(std::size_t atOnce, std::size_t wanted,
                                  const std::string& reason) {
  const std::string line = "quorvane-cli: warning: " + std::to_string(atOnce) +
                           " captures at once, not " + std::to_string(wanted) +
                           ": the system gives no more threads (" + reason +
                           "); the other sites wait their turn";
  SayAbove(line);
}

void CollectProgress::CallRefused(const std::string& words) { SayAbove("quorvane-cli: " + words); }

void CollectProgress::SayAbove(const std::string& line) {
  const std::lock_guard<std::mutex> hold(State);
  // Once Ending is set the drawer may not look at Said again, so the line is written directly.
  // Quiet is not asked: these warnings are printed either way.
  if (!InPlace || Ending) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  // The drawer writes it, above the line it redraws.
  Said += line + "\n";
  Wake.notify_all();
}

std::optional<std::size_t> CollectProgress::SlowestAt(std::uint32_t now, std::uint64_t& left) {
  std::optional<std::size_t> longestSite;
  std::uint64_t longest = 0;
  for (const auto& [site, running] : Now) {
    const std::uint64_t its = running.Progress.MillisecondsLeft(now);
    if (!longestSite || its > longest) {
      longestSite = site;
      longest = its;
    }
  }
  left = longest;
  if (!longestSite) {
    Slowest.reset();
    return Slowest;
  }
  const auto kept = Slowest ? Now.find(*Slowest) : Now.end();
  if (kept != Now.end() &&
      kept->second.Progress.MillisecondsLeft(now) + kClearlySlowerMs > longest) {
    return Slowest;
  }
  Slowest = longestSite;
  return Slowest;
}

std::size_t CollectProgress::AwaitingCalls() const {
  std::size_t awaiting = 0;
  for (std::size_t site = 0; site < Sites.size(); ++site) {
    if (Sites[site].CallsIn() && !Ended[site] && Now.count(site) == 0) ++awaiting;
  }
  return awaiting;
}

std::string CollectProgress::Line(std::uint32_t now, int columns) {
  std::string line = "[";
  line += GroupedNumber(Done) + "/" + GroupedNumber(Sites.size()) + " done";
  if (Failed > 0) line += ", " + GroupedNumber(Failed) + " failed";
  line += ", " + GroupedNumber(Now.size()) + " running";
  const std::size_t awaiting = AwaitingCalls();
  if (awaiting > 0) line += ", " + GroupedNumber(awaiting) + " awaiting calls";
  line += "]";
  std::uint64_t longest = 0;
  if (const std::optional<std::size_t> slowest = SlowestAt(now, longest)) {
    const Running& running = Now.at(*slowest);
    line += " slowest " + QuotedNameCut(Sites[*slowest].Name) + " " +
            WhatItDoes(running.Title, running.Stage);
  }
  if (awaiting > 0) {
    // A call may come at any moment of the window: only its end is known.
    const std::uint64_t open = static_cast<std::int32_t>(WindowEnds - now) > 0
                                   ? static_cast<std::uint32_t>(WindowEnds - now)
                                   : 0;
    line += ", the call window closes in " + ClockTimeLeft(open);
    PromisedEnd.reset();
  } else if (Done < Sites.size()) {
    // Sites not yet begun run in rounds of the jobs at once, each round a whole capture.
    const std::size_t waiting = Sites.size() - std::min(Sites.size(), Started);
    const std::uint64_t estimate = longest + (waiting + Jobs - 1) / Jobs * WholeCaptureCeilingMs();
    const std::uint32_t end = now + static_cast<std::uint32_t>(estimate);
    // Later at once, when it must; earlier only when clearly so, else it counts down.
    const auto after = [](std::uint32_t a, std::uint32_t b) {
      return static_cast<std::int32_t>(a - b) > 0;
    };
    if (!PromisedEnd || after(end, *PromisedEnd) || after(*PromisedEnd, end + kClearlyEarlierMs)) {
      PromisedEnd = end;
    }
    const std::uint64_t left =
        after(*PromisedEnd, now) ? static_cast<std::uint32_t>(*PromisedEnd - now) : 0;
    line += ", about " + ClockTimeLeft(left) + " left";
  }
  return CutToTerminalWidth(line, columns);
}

void CollectProgress::DrawLoop() {
  std::unique_lock<std::mutex> hold(State);
  while (!Ending) {
    const std::string line = Line(TickCount(), TerminalColumns(stderr));
    std::string said;
    said.swap(Said);
    // The line and the queued text were taken under the lock; writing without it keeps a blocked
    // terminal from stopping the callbacks, which need State.
    hold.unlock();
    if (!said.empty()) std::fprintf(stderr, "%s%s", kClearTerminalLine, said.c_str());
    std::fprintf(stderr, "%s%s", kClearTerminalLine, line.c_str());
    std::fflush(stderr);
    hold.lock();
    Drawn = true;
    // No condition is given: a chance wake-up costs one early redraw, and the loop tests Ending
    // again.
    Wake.wait_for(hold, kBetweenDraws);
  }
}

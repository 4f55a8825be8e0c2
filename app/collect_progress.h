// A collection's progress on standard error. On a terminal one line redrawn in place by a
// thread of its own (a stopped terminal holds up that thread, never a capture):
//   [312/500 done, 4 failed, 184 running] slowest 'site 17' [3/7] Reading Memory 0300, about 0:40
//   left
// the slowest running site being the one that may take longest still (it stays the slowest
// until another is longer by some seconds, or it ends), and the estimate the ceiling of its
// capture (progress_line.h) and of the rounds of sites not yet begun; it counts down, and
// moves later only when it must. While sites wait for their calls no estimate holds: the
// line then says when the call window closes. Elsewhere (a pipe, a file,
// TERM=dumb, or no thread to redraw it) a line for each site as it ends and for each try that
// will be repeated. Names are quoted as names are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/progress_line.h"
#include "collect/collection.h"
#include "collect/sites.h"

class CollectProgress final : public CollectionListener {
 public:
  // `jobs`: the captures at once, for the estimate; `callWindowMs`: how long from now the
  // sites that call in are waited for. Quiet: nothing but failures.
  CollectProgress(const std::vector<Site>& sites, std::size_t jobs, bool quiet,
                  std::uint32_t callWindowMs = 0);
  ~CollectProgress();
  CollectProgress(const CollectProgress&) = delete;
  CollectProgress& operator=(const CollectProgress&) = delete;

  void SiteStarted(std::size_t site, unsigned attempt) override;
  void SiteStage(std::size_t site, const CaptureStage& stage) override;
  void SiteBytes(std::size_t site, std::uint64_t total) override;
  void SiteTryFailed(std::size_t site, const SiteResult& result, std::uint32_t pauseMs) override;
  void SiteEnded(std::size_t site, const SiteResult& result) override;
  void FewerAtOnce(std::size_t atOnce, std::size_t wanted, const std::string& reason) override;
  void CallRefused(const std::string& words) override;

  // Ends the line drawn in place, before other text is printed.
  void Finish();

  // What the line shows at `now` (ms of the tick counter), for a terminal `columns` wide. Each
  // line drawn is remembered: the next one counts down from it.
  std::string Line(std::uint32_t now, int columns);

 private:
  // A line of its own, above the progress line when that is drawn.
  void SayAbove(const std::string& line);

  struct Running {
    CaptureProgressLine Progress;
    int Stage = 0;
    std::string Title;
  };

  void DrawLoop();
  // The running site that may take longest still, kept while no other is clearly longer.
  std::optional<std::size_t> SlowestAt(std::uint32_t now, std::uint64_t& left);
  // Sites that call in, not yet ended and not running: waiting for their call.
  std::size_t AwaitingCalls() const;

  const std::vector<Site>& Sites;
  std::size_t Jobs;
  bool Quiet;
  bool InPlace;
  mutable std::mutex State;
  std::condition_variable Wake;
  std::map<std::size_t, Running> Now;  // the sites that run
  std::size_t Started = 0;             // sites begun (a retry is not counted again)
  std::size_t Done = 0;
  std::size_t Failed = 0;
  std::uint32_t WindowEnds = 0;  // the tick at which the call window closes
  std::vector<bool> Ended;
  std::optional<std::size_t> Slowest;
  std::optional<std::uint32_t> PromisedEnd;  // the tick the last estimate ends at
  bool Drawn = false;
  bool Ending = false;
  std::string Said;  // lines for the drawer to write before its next redraw
  std::thread Drawer;
};

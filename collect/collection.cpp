#include "collect/collection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/stop_request.h"
#include "report_data/capture_record.h"
#include "serial/commport.h"
#include "text/json_writer.h"

namespace {

constexpr std::size_t kMostNetworkSitesAtOnce = 256;

using Clock = std::chrono::steady_clock;

std::uint64_t MillisecondsSince(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What one try of a site tells the collection's listener, and what the result keeps of it.
class SiteObserver final : public CaptureObserver {
 public:
  SiteObserver(std::size_t site, CollectionListener& listener, std::mutex& lock, SiteResult& result)
      : Index(site), Listener(listener), Lock(lock), Result(result) {}

  void PortOpened(const std::string& device) override { Result.Device = device; }
  void StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) override {
    Result.StageReached = static_cast<std::size_t>(stage.Number);
    const std::lock_guard<std::mutex> hold(Lock);
    Listener.SiteStage(Index, stage);
  }
  void BytesRead(int total) override {
    Result.Bytes = static_cast<std::uint64_t>(total);
    const std::lock_guard<std::mutex> hold(Lock);
    Listener.SiteBytes(Index, Result.Bytes);
  }

 private:
  std::size_t Index;
  CollectionListener& Listener;
  std::mutex& Lock;
  SiteResult& Result;
};

// The sites' time limits: a thread of its own looks at the running sites a few times a second
// and stops those whose time is up.
class TimeKeeper {
 public:
  explicit TimeKeeper(std::uint32_t limitMs) : LimitMs(limitMs), Watch([this] { Run(); }) {}
  ~TimeKeeper() {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Ending = true;
    }
    Wake.notify_all();
    Watch.join();
  }
  TimeKeeper(const TimeKeeper&) = delete;
  TimeKeeper& operator=(const TimeKeeper&) = delete;

  void Begin(std::atomic<bool>* flag, Clock::time_point start) {
    const std::lock_guard<std::mutex> hold(Lock);
    Running.push_back({flag, start});
  }
  void End(std::atomic<bool>* flag) {
    const std::lock_guard<std::mutex> hold(Lock);
    Running.erase(std::remove_if(Running.begin(), Running.end(),
                                 [flag](const Entry& e) { return e.Flag == flag; }),
                  Running.end());
  }

 private:
  struct Entry {
    std::atomic<bool>* Flag;
    Clock::time_point Start;
  };

  void Run() {
    std::unique_lock<std::mutex> hold(Lock);
    while (!Ending) {
      const auto now = Clock::now();
      for (const Entry& entry : Running) {
        if (now - entry.Start >= std::chrono::milliseconds(LimitMs)) entry.Flag->store(true);
      }
      Wake.wait_for(hold, std::chrono::milliseconds(200));
    }
  }

  std::uint32_t LimitMs;
  std::mutex Lock;
  std::condition_variable Wake;
  std::vector<Entry> Running;
  bool Ending = false;
  std::thread Watch;
};

class Collection {
 public:
  Collection(const std::vector<Site>& sites, const SiteFolders& folders,
             const CollectionSettings& settings, CollectionListener& listener)
      : Sites(sites),
        Folders(folders),
        Settings(settings),
        Listener(listener),
        Results(sites.size()),
        Keeper(settings.SiteTimeLimitMs) {}

  std::vector<SiteResult> Run() {
    const std::size_t jobs =
        std::min(Sites.size(), Settings.Jobs != 0 ? Settings.Jobs : DefaultJobs(Sites));
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back([this] { Work(); });
    for (std::thread& worker : workers) worker.join();
    return std::move(Results);
  }

 private:
  void Work() {
    for (;;) {
      const std::size_t index = Next.fetch_add(1);
      if (index >= Sites.size()) return;
      if (StopRequested()) {
        Results[index].Outcome = SiteResult::End::Stopped;
        continue;
      }
      RunSite(index);
    }
  }

  void RunSite(std::size_t index) {
    const Site& site = Sites[index];
    SiteResult& result = Results[index];
    const auto start = Clock::now();
    std::atomic<bool> timeUp{false};
    WatchThreadStop(&timeUp);
    Keeper.Begin(&timeUp, start);
    for (unsigned attempt = 1; attempt <= 1 + Settings.Retries; ++attempt) {
      result.Tries = attempt;
      {
        const std::lock_guard<std::mutex> hold(Lock);
        Listener.SiteStarted(index, attempt);
      }
      Try(site, index, result);
      if (result.Outcome == SiteResult::End::Stopped && timeUp.load()) {
        result.Outcome = SiteResult::End::TimeLimit;
      }
      if (result.Outcome != SiteResult::End::Failed || attempt > Settings.Retries) break;
      {
        const std::lock_guard<std::mutex> hold(Lock);
        Listener.SiteTryFailed(index, result, Settings.RetryPauseMs);
      }
      if (!PauseBeforeRetry()) {
        result.Outcome = timeUp.load() ? SiteResult::End::TimeLimit : SiteResult::End::Stopped;
        break;
      }
    }
    Keeper.End(&timeUp);
    WatchThreadStop(nullptr);
    result.Milliseconds = MillisecondsSince(start);
    const std::lock_guard<std::mutex> hold(Lock);
    Listener.SiteEnded(index, result);
  }

  // One capture of the site, as a single capture of its port.
  void Try(const Site& site, std::size_t index, SiteResult& result) {
    result.StageReached = 0;
    result.Bytes = 0;
    std::string reason;
    const FolderHandle* folder = Folders.Of(index, reason);
    result.ReportPath = Folders.ReportPathOf(index);
    if (folder == nullptr) {
      result.Outcome = SiteResult::End::ReportNotWritten;
      result.Last = {
          CaptureOutcome::ReportNotOpened, "Could not open the report file.", reason, {}};
      return;
    }
    COMMPORT port;
    MemoryImageBytes memory = {};
    int bytesRead = 0;
    CaptureEngine engine(port, memory, bytesRead);
    if (Settings.Adviser) engine.SetPortAdviser(Settings.Adviser);
    CaptureRecord record(site.Choice.DeviceName.empty()
                             ? "COM" + std::to_string(site.Choice.ComPort)
                             : site.Choice.DeviceName);
    if (Settings.KeepRecords) engine.AddListener(record);
    SiteObserver observer(index, Listener, Lock, result);
    engine.AddListener(observer);
    result.Last = engine.Capture(site.Choice, *folder, site.ReportName);
    port.Close();
    if (Settings.KeepRecords) {
      JsonWriter json(JsonLayout::Compact);
      record.Write(json);
      result.Record = std::move(json.Buffer());
    }
    switch (result.Last.Outcome) {
      case CaptureOutcome::Complete:
        result.Outcome = SiteResult::End::Complete;
        break;
      case CaptureOutcome::ReportNotOpened:
      case CaptureOutcome::ReportNotWritten:
        result.Outcome = SiteResult::End::ReportNotWritten;
        break;
      case CaptureOutcome::Stopped:
      case CaptureOutcome::Cancelled:
        result.Outcome = SiteResult::End::Stopped;
        break;
      case CaptureOutcome::NotRun:
      case CaptureOutcome::PortNotOpened:
      case CaptureOutcome::LoggerNotAnswering:
      case CaptureOutcome::ConnectionLost:
        result.Outcome = SiteResult::End::Failed;
        break;
    }
  }

  // The pause before a site is tried again; false when the run or the site was stopped.
  bool PauseBeforeRetry() const {
    const auto until = Clock::now() + std::chrono::milliseconds(Settings.RetryPauseMs);
    while (Clock::now() < until) {
      if (StopRequested()) return false;
      IdleWait(100);
    }
    return !StopRequested();
  }

  const std::vector<Site>& Sites;
  const SiteFolders& Folders;
  const CollectionSettings& Settings;
  CollectionListener& Listener;
  std::vector<SiteResult> Results;
  std::atomic<std::size_t> Next{0};
  std::mutex Lock;  // the listener's calls, one at a time
  TimeKeeper Keeper;
};

}  // namespace

std::string OutcomeName(const SiteResult& result) {
  switch (result.Outcome) {
    case SiteResult::End::Complete:
      return "complete";
    case SiteResult::End::ReportNotWritten:
      return "report not written";
    case SiteResult::End::TimeLimit:
      return "time limit";
    case SiteResult::End::Stopped:
      return "stopped";
    case SiteResult::End::Failed:
      break;
  }
  switch (result.Last.Outcome) {
    case CaptureOutcome::PortNotOpened:
      return "port not opened";
    case CaptureOutcome::ConnectionLost:
      return "connection lost";
    default:
      return "logger not answering";
  }
}

std::size_t DefaultJobs(const std::vector<Site>& sites) {
  const auto networked = static_cast<std::size_t>(
      std::count_if(sites.begin(), sites.end(), [](const Site& s) { return s.Networked; }));
  return std::max<std::size_t>(
      1, std::min(networked, kMostNetworkSitesAtOnce) + (sites.size() - networked));
}

std::vector<SiteResult> CollectSites(const std::vector<Site>& sites, const SiteFolders& folders,
                                     const CollectionSettings& settings,
                                     CollectionListener& listener) {
  return Collection(sites, folders, settings, listener).Run();
}

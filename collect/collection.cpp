#include "collect/collection.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/stop_request.h"
#include "platform/thread_start.h"
#include "report_data/capture_record.h"
#include "serial/commport.h"
#include "text/json_writer.h"

namespace {

constexpr std::size_t kMostNetworkSitesAtOnce = 256;

std::uint64_t MillisecondsSince(std::uint32_t start) {
  return static_cast<std::uint32_t>(TickCount() - start);
}

// What one try of a site tells the collection's listener, and what the result keeps of it.
class SiteObserver final : public CaptureObserver {
 public:
  SiteObserver(std::size_t site, CollectionListener& listener, std::mutex& lock, SiteResult& result)
      : Index(site), Listener(listener), Lock(lock), Result(result) {}

  void PortOpened(const ResolvedDevice& device) override { Result.Device = device.Text; }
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

class Collection {
 public:
  Collection(const std::vector<Site>& sites, const SiteFolders& folders,
             const CollectionSettings& settings, CollectionListener& listener)
      : Sites(sites),
        Folders(folders),
        Settings(settings),
        Listener(listener),
        Results(sites.size()) {}

  // The calling thread is one of the workers: whatever threads the system refuses, the sites
  // are captured, fewer at once.
  std::vector<SiteResult> Run() {
    Wanted = std::min(Sites.size(), Settings.Jobs != 0 ? Settings.Jobs : DefaultJobs(Sites));
    Working = 1;
    while (AnotherWorkerWanted() && AddWorker()) {
    }
    Work();
    JoinWorkers();
    return std::move(Results);
  }

 private:
  void Work() {
    for (;;) {
      const std::size_t index = Next.fetch_add(1);
      if (index >= Sites.size()) break;
      if (StopRequested()) {
        Results[index].Outcome = SiteResult::End::Stopped;
        continue;
      }
      RunSite(index);
      // A thread refused before may be given now (another process of the user ended).
      if (AnotherWorkerWanted()) AddWorker();
    }
    const std::lock_guard<std::mutex> hold(WorkersLock);
    --Working;
  }

  // Fewer threads work than wanted, and more sites wait than the one this thread takes next.
  bool AnotherWorkerWanted() {
    const std::lock_guard<std::mutex> hold(WorkersLock);
    return Working < Wanted && Next.load() + 1 < Sites.size();
  }

  // One more thread that captures sites; false when the system gives none (the listener is
  // told the first time).
  bool AddWorker() {
    {
      const std::lock_guard<std::mutex> hold(WorkersLock);
      ++Working;
    }
    std::thread thread;
    std::string reason;
    const ThreadStarter& start = Settings.Starter ? Settings.Starter : StartThread;
    const bool started = start([this] { Work(); }, thread, reason);
    std::size_t atOnce = 0;
    {
      const std::lock_guard<std::mutex> hold(WorkersLock);
      if (started) {
        Workers.push_back(std::move(thread));
        return true;
      }
      atOnce = --Working;
      if (ToldOfFewer) return false;
      ToldOfFewer = true;
    }
    const std::lock_guard<std::mutex> hold(Lock);
    Listener.FewerAtOnce(atOnce, Wanted, reason);
    return false;
  }

  // Every thread started, those that a worker started while others were joined included.
  void JoinWorkers() {
    for (;;) {
      std::thread worker;
      {
        const std::lock_guard<std::mutex> hold(WorkersLock);
        if (Workers.empty()) return;
        worker = std::move(Workers.back());
        Workers.pop_back();
      }
      worker.join();
    }
  }

  void RunSite(std::size_t index) {
    const Site& site = Sites[index];
    SiteResult& result = Results[index];
    const std::uint32_t start = TickCount();
    StopThisThreadAfter(Settings.SiteTimeLimitMs);
    for (unsigned attempt = 1; attempt <= 1 + Settings.Retries; ++attempt) {
      result.Tries = attempt;
      {
        const std::lock_guard<std::mutex> hold(Lock);
        Listener.SiteStarted(index, attempt);
      }
      Try(site, index, result);
      if (result.Outcome == SiteResult::End::Stopped && ThreadStopRequested()) {
        result.Outcome = SiteResult::End::TimeLimit;
      }
      if (result.Outcome != SiteResult::End::Failed || attempt > Settings.Retries) break;
      {
        const std::lock_guard<std::mutex> hold(Lock);
        Listener.SiteTryFailed(index, result, Settings.RetryPauseMs);
      }
      if (!PauseBeforeRetry()) {
        result.Outcome =
            ThreadStopRequested() ? SiteResult::End::TimeLimit : SiteResult::End::Stopped;
        break;
      }
    }
    EndThisThreadsStop();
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
    CaptureRecord record(site.Choice);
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
    const std::uint32_t start = TickCount();
    for (;;) {
      if (StopRequested()) return false;
      const std::uint32_t waited = TickCount() - start;
      if (waited >= Settings.RetryPauseMs) return true;
      IdleWait(std::min<std::uint32_t>(Settings.RetryPauseMs - waited, 100));
    }
  }

  const std::vector<Site>& Sites;
  const SiteFolders& Folders;
  const CollectionSettings& Settings;
  CollectionListener& Listener;
  std::vector<SiteResult> Results;
  std::atomic<std::size_t> Next{0};
  std::mutex Lock;         // the listener's calls, one at a time
  std::size_t Wanted = 0;  // threads that capture at once, the calling one included
  std::mutex WorkersLock;  // the three below
  std::size_t Working = 0;
  std::vector<std::thread> Workers;
  bool ToldOfFewer = false;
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

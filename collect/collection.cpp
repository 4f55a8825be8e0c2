#include "collect/collection.h"

#include <algorithm>
#include <stop_token>

#include "capture/capture_run.h"
#include "collect/collection_events.h"
#include "collect/switchboard.h"
#include "devices/raw_tcp_device.h"
#include "devices/traced_device.h"
#include "devices/wire_trace.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/ordered_work.h"
#include "platform/stop_request.h"
#include "report_data/capture_record.h"
#include "report_data/text_output.h"
#include "text/json_writer.h"

namespace {

// The wire trace of one site: every try in one file, beside its report's name below the traces'
// folder (NAME.trace.txt), put in place once the site ended.
class SiteTrace {
 public:
  SiteTrace(const SiteFolders* folders, std::size_t index, const Site& site) {
    if (folders == nullptr) return;
    Asked = true;
    const FolderHandle* folder = folders->Of(index, Problem);
    if (folder == nullptr || !File.OpenIn(*folder, TraceNameOf(site.ReportName), Problem)) {
      return;
    }
    Open = true;
  }

  // `opener` traced, when there is a trace.
  CommDeviceOpener Traced(CommDeviceOpener opener) {
    return Open ? TracedOpener(std::move(opener), Trace) : opener;
  }
  void Event(const std::string& words) {
    if (Open) Trace.Event(words);
  }
  // Puts the trace in place: why it could not be, or nothing.
  std::string Finish() {
    if (!Asked) return {};
    if (!Open) return Problem;
    Trace.End();
    std::string reason;
    return File.Commit(reason) ? std::string() : reason;
  }

 private:
  static std::string TraceNameOf(const std::string& reportName) {
    const std::size_t dot = reportName.rfind(".txt");
    return (dot == std::string::npos ? reportName : reportName.substr(0, dot)) + ".trace.txt";
  }

  bool Asked = false;
  bool Open = false;
  std::string Problem;
  FileOutput File;
  TraceTo Lines{[this](std::string_view text) { File.Write(text); }};
  WireTrace Trace{Lines};
};

constexpr std::size_t kMostNetworkSitesAtOnce = 256;
// A capture's port and report, and a few files beside (a lookup's, a record's).
constexpr std::size_t kOpenFilesOfASite = 3;
// Standard streams, the documents, the metrics, the pages' folder, the libraries' own.
constexpr std::size_t kOpenFilesOfTheProgram = 64;

std::uint64_t MillisecondsSince(std::uint32_t start) {
  return static_cast<std::uint32_t>(TickCount() - start);
}

// What one try of a site tells the collection's listener, and what the result keeps of it.
class SiteObserver final : public CaptureObserver {
 public:
  SiteObserver(std::size_t site, CollectionListener& listener, SiteResult& result)
      : Index(site), Listener(listener), Result(result) {}

  void StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) override {
    Result.StageReached = static_cast<std::size_t>(stage.Number);
    Listener.SiteStage(Index, stage);
  }
  void BytesRead(int total) override {
    Result.Bytes = static_cast<std::uint64_t>(total);
    Listener.SiteBytes(Index, Result.Bytes);
  }

 private:
  std::size_t Index;
  CollectionListener& Listener;
  SiteResult& Result;
};

class Collection {
 public:
  Collection(const std::vector<Site>& sites, const SiteFolders& folders,
             const CollectionSettings& settings, CollectionEventQueue& listener)
      : Sites(sites),
        Folders(folders),
        Settings(settings),
        Listener(listener),
        Results(sites.size()) {}

  std::vector<SiteResult> Run() {
    // The sites that call in wait for their calls beside the captures at once, and first: the
    // others are as many at once as without them.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < Sites.size(); ++i) {
      if (Sites[i].CallsIn()) order.push_back(i);
    }
    const std::size_t callers = order.size();
    for (std::size_t i = 0; i < Sites.size(); ++i) {
      if (!Sites[i].CallsIn()) order.push_back(i);
    }
    const std::size_t wanted = SitesAtOnce(Sites, Settings.Jobs);
    WindowStart = TickCount();
    if (callers != 0) OpenTheSwitchboard();
    OrderedWork work;
    work.Count = Sites.size();
    work.AtOnce = wanted;
    work.Work = [this, order](std::size_t at) { Work(order[at]); };
    // Each site's result is its own slot: there is nothing to take in turn.
    work.Take = [](std::size_t) { return true; };
    work.Refused = [this, wanted](std::size_t atOnce, const std::string& reason) {
      Listener.FewerAtOnce(atOnce, wanted, reason);
    };
    work.Starter = Settings.Starter;
    // The captures first: the listener's thread takes what the system has left.
    work.Started = [this] { Listener.Start(); };
    DoInOrder(work);
    if (Board) Board->Finish();
    return std::move(Results);
  }

 private:
  void Work(std::size_t index) {
    if (StopRequested()) {
      Results[index].Outcome = SiteResult::End::Stopped;
      return;
    }
    if (Sites[index].CallsIn()) {
      RunCaller(index);
    } else {
      RunSite(index);
    }
  }

  // The listening ports given, or bound now; the thread that takes the calls.
  void OpenTheSwitchboard() {
    std::shared_ptr<ListeningPorts> listening = Settings.Listening;
    if (!listening) {
      std::string refused;
      listening = ListenAtPorts(ListeningPortsOf(Sites), refused);
      if (!listening) {
        NotListening = refused;
        return;
      }
    }
    Board = std::make_unique<Switchboard>(
        Sites, std::move(listening),
        [this](const std::string& words) { Listener.CallRefused(words); });
    std::string reason;
    if (!Board->Start(reason)) {
      Board.reset();
      NotListening = "no thread to take the calls: " + reason;
    }
  }

  // A site that calls in: each call captured as a raw link is, until one is complete, its
  // tries are spent or the window closes.
  void RunCaller(std::size_t index) {
    SiteResult& result = Results[index];
    const std::uint32_t start = TickCount();
    const std::uint32_t until = WindowStart + Settings.CallWindowMs;
    SiteTrace trace(Settings.TraceFolders, index, Sites[index]);
    result.ReportPath = Folders.ReportPathOf(index);
    result.Outcome = SiteResult::End::DidNotCall;
    if (!Board) {
      result.Outcome = SiteResult::End::Failed;
      result.Last = {CaptureOutcome::PortNotOpened, "Could not open the port.", NotListening, {}};
    }
    for (unsigned attempt = 1; Board && attempt <= 1 + Settings.Retries; ++attempt) {
      std::stop_source stop;
      std::unique_ptr<NetConnection> call = Board->AwaitCall(index, until, stop.get_token());
      if (!call) {
        if (StopRequested()) result.Outcome = SiteResult::End::Stopped;
        break;
      }
      const SiteResult before = result;
      result.Tries = attempt;
      Listener.SiteStarted(index, attempt);
      {
        StopScope scope(stop, Settings.SiteTimeLimitMs);
        trace.Event("a call taken for the site, try " + std::to_string(attempt));
        Try(Sites[index], index, result, trace, &call);
        if (result.Outcome == SiteResult::End::Stopped && scope.LimitPassed()) {
          result.Outcome = SiteResult::End::TimeLimit;
        }
      }
      if (EndedBeforeTheLogger(result)) {
        // Anyone may call and hang up: such a call spends no try of the site's.
        result = before;
        --attempt;
        Board->CallBroughtNothing(index);
        continue;
      }
      if (result.Outcome != SiteResult::End::Failed || attempt > Settings.Retries) break;
      // The next try is the site's next call.
      Listener.SiteTryFailed(index, result, 0);
    }
    if (Board) Board->SiteEnded(index);
    result.TraceProblem = trace.Finish();
    result.Milliseconds = MillisecondsSince(start);
    Listener.SiteEnded(index, result);
  }

  static bool EndedBeforeTheLogger(const SiteResult& result) {
    return result.Bytes == 0 && (result.Last.Outcome == CaptureOutcome::PortNotOpened ||
                                 result.Last.Outcome == CaptureOutcome::ConnectionLost);
  }

  void RunSite(std::size_t index) {
    const Site& site = Sites[index];
    SiteResult& result = Results[index];
    const std::uint32_t start = TickCount();
    std::stop_source stop;
    StopScope scope(stop, Settings.SiteTimeLimitMs);
    SiteTrace trace(Settings.TraceFolders, index, site);
    for (unsigned attempt = 1; attempt <= 1 + Settings.Retries; ++attempt) {
      result.Tries = attempt;
      Listener.SiteStarted(index, attempt);
      Try(site, index, result, trace);
      if (result.Outcome == SiteResult::End::Stopped && scope.LimitPassed()) {
        result.Outcome = SiteResult::End::TimeLimit;
      }
      if (result.Outcome != SiteResult::End::Failed || attempt > Settings.Retries) break;
      Listener.SiteTryFailed(index, result, Settings.RetryPauseMs);
      if (!PauseBeforeRetry(stop.get_token())) {
        result.Outcome =
            scope.LimitPassed() ? SiteResult::End::TimeLimit : SiteResult::End::Stopped;
        break;
      }
    }
    result.TraceProblem = trace.Finish();
    result.Milliseconds = MillisecondsSince(start);
    Listener.SiteEnded(index, result);
  }

  // One capture of the site, as a single capture of its port; of a site that calls in, over
  // its `call`, as over a raw link.
  void Try(const Site& site, std::size_t index, SiteResult& result, SiteTrace& trace,
           std::unique_ptr<NetConnection>* call = nullptr) {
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
    CaptureRecord record(site.Choice);
    SiteObserver observer(index, Listener, result);
    CaptureRequest request{
        site.Choice, ReportPlace::In(*folder, site.ReportName), {}, Settings.Adviser};
    // A call may end before the logger sent a byte: no capture, and no block of one.
    request.BlockWithTheFirstLine = call != nullptr;
    if (Settings.KeepRecords) request.Listeners.push_back(&record);
    request.Listeners.push_back(&observer);
    const CommDeviceOpener overTheCall = [call](const ResolvedDevice& device,
                                                DeviceFailure& failure) {
      std::unique_ptr<CommDevice> opened;
      if (*call) opened = OpenRawTcpDevice(device.Address, std::move(*call), 0, failure);
      if (!opened && failure.Words.empty())
        failure = {DeviceFailure::Kind::NoDevice, "the call ended"};
      return opened;
    };
    result.Last =
        RunCapture(request, trace.Traced(call != nullptr ? overTheCall : Settings.Opener));
    // A call is no port another program could hold: its words are about the call.
    if (call != nullptr && result.Last.Outcome == CaptureOutcome::PortNotOpened) {
      result.Last.Message = "The call could not be taken as the logger's link.";
    }
    // A try that could not open the port keeps what an earlier try opened.
    if (!result.Last.Device.Text.empty()) result.Device = result.Last.Device.Text;
    if (Settings.KeepRecords) {
      JsonWriter json(JsonLayout::Compact);
      record.Write(json);
      result.Record = std::move(json.Buffer());
    }
    result.Outcome = SiteEndOf(result.Last.Outcome);
  }

  // The pause before a site is tried again; false when the run or the site was stopped. The
  // waits end early at the site's stop.
  bool PauseBeforeRetry(const std::stop_token& stop) const {
    const std::uint32_t start = TickCount();
    for (;;) {
      if (StopRequested() || stop.stop_requested()) return false;
      const std::uint32_t waited = TickCount() - start;
      if (waited >= Settings.RetryPauseMs) return true;
      IdleWait(Settings.RetryPauseMs - waited);
    }
  }

  const std::vector<Site>& Sites;
  const SiteFolders& Folders;
  const CollectionSettings& Settings;
  CollectionEventQueue& Listener;
  std::vector<SiteResult> Results;
  std::uint32_t WindowStart = 0;
  std::unique_ptr<Switchboard> Board;
  std::string NotListening;  // why the sites that call in have no listening port
};

}  // namespace

std::string OutcomeName(const SiteResult& result) {
  return SiteOutcomeName(result.Outcome, result.Last.Outcome);
}

std::string ReasonOfSite(const SiteResult& result) {
  return result.Last.Reason.substr(0, result.Last.Reason.find('\n'));
}

std::string DeviceOfSite(const Site& site, const SiteResult* result) {
  if (result == nullptr || result->Device.empty() || result->Device == site.Port) return site.Port;
  return site.Port + " (" + result->Device + ")";
}

std::size_t DefaultJobs(const std::vector<Site>& sites) {
  const auto networked = static_cast<std::size_t>(
      std::count_if(sites.begin(), sites.end(), [](const Site& s) { return s.Networked; }));
  return std::max<std::size_t>(
      1, std::min(networked, kMostNetworkSitesAtOnce) + (sites.size() - networked));
}

std::size_t CapturesAtOnce(const std::vector<Site>& sites, std::size_t jobs) {
  return jobs != 0 ? jobs : DefaultJobs(sites);
}

std::size_t SitesAtOnce(const std::vector<Site>& sites, std::size_t jobs) {
  const auto callers = static_cast<std::size_t>(
      std::count_if(sites.begin(), sites.end(), [](const Site& s) { return s.CallsIn(); }));
  return std::min(sites.size(), CapturesAtOnce(sites, jobs) + callers);
}

std::size_t OpenFilesOfCollection(const std::vector<Site>& sites, std::size_t jobs,
                                  std::size_t foldersHeld) {
  const std::size_t listening = ListeningPortsOf(sites).size();
  const std::size_t callers = listening == 0 ? 0 : listening + kMostUnidentifiedCallers;
  return SitesAtOnce(sites, jobs) * kOpenFilesOfASite + foldersHeld + callers +
         kOpenFilesOfTheProgram;
}

std::vector<SiteResult> CollectSites(const std::vector<Site>& sites, const SiteFolders& folders,
                                     const CollectionSettings& settings,
                                     CollectionListener& listener) {
  // The sites' threads put their events in the queue; a thread of its own tells the listener.
  CollectionEventQueue told(listener);
  std::vector<SiteResult> results = Collection(sites, folders, settings, told).Run();
  told.Finish();
  return results;
}

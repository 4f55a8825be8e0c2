// A collection: every site of a sites list captured, up to a number at once, each exactly as a
// single capture of its port (the capture run of capture/capture_run.h: its own engine, port,
// report and record, in a thread of its own, the calling thread one of them), into its report
// below the collection's folder. When the system refuses a thread, the sites wait for one that
// works, so the collection always ends with every site's result. One site's failure touches no
// other.
// A site that ends without a complete capture is tried again after a pause, each try a
// capture that adds its block; a site whose logger never falls silent is ended at its time
// limit, its lines kept: each site stops through a std::stop_source of its own, which its time
// limit and the program's stop request request.
// The listener is told from a thread of its own (collection_events.h): however slowly it
// takes what it is told, no site waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/capture_outcomes.h"
#include "collect/site_folders.h"
#include "collect/sites.h"
#include "devices/device_opener.h"
#include "devices/net_listener.h"
#include "platform/thread_start.h"

struct CollectionSettings {
  std::size_t Jobs = 0;  // captures at once; 0: every site, network sites up to 256
  unsigned Retries = 1;
  std::uint32_t RetryPauseMs = 10'000;
  std::uint32_t SiteTimeLimitMs = 10 * 60'000;
  // The words for a port that failed (the same as a single capture's).
  PortAdviser Adviser;
  // Each site's capture record kept in its result (for the collection's documents).
  bool KeepRecords = false;
  // What starts the threads that capture (empty: the system's StartThread).
  ThreadStarter Starter;
  // What opens the sites' devices: the table of transports, or a test's scripted devices.
  CommDeviceOpener Opener = OpenDevice;
  // How long the sites that call in are waited for, from the collection's start.
  std::uint32_t CallWindowMs = 30 * 60'000;
  // The listening ports of the sites that call in (ListeningPortsOf), bound before anything is
  // captured; when none are given, the collection binds them (a port refused: its sites' port
  // not opened).
  std::shared_ptr<ListeningPorts> Listening;
  // Where each site's wire trace goes (its folder below the traces' folder), or nowhere.
  const SiteFolders* TraceFolders = nullptr;
};

// How one site went, as the table and the documents show it.
struct SiteResult {
  using End = SiteEnd;
  End Outcome = End::Failed;
  CaptureResult Last;              // of the last try
  std::size_t StageReached = 0;    // the stage of seven the last try reached (0: none)
  std::uint64_t Bytes = 0;         // reply characters of the last try
  std::uint64_t Milliseconds = 0;  // of all tries, pauses included
  unsigned Tries = 0;
  std::string Device;      // what the port stood for once open
  std::string Record;      // the last try's capture record, compact JSON
  std::string ReportPath;  // as the messages name it
  // Why the site's wire trace could not be written; empty when it was, or none was asked for.
  std::string TraceProblem;
};

// "complete", "logger not answering", "port not opened", "connection lost", "report not
// written", "time limit", "stopped", "did not call".
std::string OutcomeName(const SiteResult& result);

// The first line of why the site's last try failed (the advice after it is for the user of a
// single capture). The device server's words may be in it: outside input.
std::string ReasonOfSite(const SiteResult& result);

// What a site's device is called where people read of the fleet: its port as the sites file
// writes it and, where it stood for a device of another name once open (a COM number's), that
// device: "COM4 (/dev/ttyUSB0)". `result` is nothing for a site not collected in this run.
std::string DeviceOfSite(const Site& site, const SiteResult* result);

// What a collection tells while it runs: one call at a time, in the order of the events, from a
// thread of the collection's (not a site's).
class CollectionListener {
 public:
  virtual void SiteStarted(std::size_t /*site*/, unsigned /*attempt*/) {}
  virtual void SiteStage(std::size_t /*site*/, const CaptureStage& /*stage*/) {}
  virtual void SiteBytes(std::size_t /*site*/, std::uint64_t /*total*/) {}
  // A try that failed and will be followed by another after `pauseMs`.
  virtual void SiteTryFailed(std::size_t /*site*/, const SiteResult& /*result*/,
                             std::uint32_t /*pauseMs*/) {}
  virtual void SiteEnded(std::size_t /*site*/, const SiteResult& /*result*/) {}
  // Fewer sites are captured at once than `wanted`: the system gave no more threads (in its
  // words, `reason`), and the other sites wait their turn. Told once.
  virtual void FewerAtOnce(std::size_t /*atOnce*/, std::size_t /*wanted*/,
                           const std::string& /*reason*/) {}
  // A call on a listening port that was refused or failed, in words for a line of its own.
  virtual void CallRefused(const std::string& /*words*/) {}

 protected:
  ~CollectionListener() = default;
};

// Several listeners told of each event in turn, in the order given.
class CollectionListeners final : public CollectionListener {
 public:
  explicit CollectionListeners(std::vector<CollectionListener*> listeners)
      : Listeners(std::move(listeners)) {}
  void SiteStarted(std::size_t site, unsigned attempt) override {
    for (CollectionListener* l : Listeners) l->SiteStarted(site, attempt);
  }
  void SiteStage(std::size_t site, const CaptureStage& stage) override {
    for (CollectionListener* l : Listeners) l->SiteStage(site, stage);
  }
  void SiteBytes(std::size_t site, std::uint64_t total) override {
    for (CollectionListener* l : Listeners) l->SiteBytes(site, total);
  }
  void SiteTryFailed(std::size_t site, const SiteResult& result, std::uint32_t pauseMs) override {
    for (CollectionListener* l : Listeners) l->SiteTryFailed(site, result, pauseMs);
  }
  void SiteEnded(std::size_t site, const SiteResult& result) override {
    for (CollectionListener* l : Listeners) l->SiteEnded(site, result);
  }
  void FewerAtOnce(std::size_t atOnce, std::size_t wanted, const std::string& reason) override {
    for (CollectionListener* l : Listeners) l->FewerAtOnce(atOnce, wanted, reason);
  }
  void CallRefused(const std::string& words) override {
    for (CollectionListener* l : Listeners) l->CallRefused(words);
  }

 private:
  std::vector<CollectionListener*> Listeners;
};

// The captures at once when the user gave no number: every site, network sites up to 256.
std::size_t DefaultJobs(const std::vector<Site>& sites);
// The captures at once for `jobs` the user gave (0: none given).
std::size_t CapturesAtOnce(const std::vector<Site>& sites, std::size_t jobs);
// The sites in their threads at once: `jobs` captures at once (CapturesAtOnce) and, beside
// them, every site that calls in, each waiting for its call in a thread of its own.
std::size_t SitesAtOnce(const std::vector<Site>& sites, std::size_t jobs);
// The files a collection may hold open at once: each site at once its port (a device, a
// socket, a call held or captured), its report and a few beside; the `foldersHeld`; for the
// sites that call in, the listening ports and the callers not yet identified; and a margin for
// the program's own.
std::size_t OpenFilesOfCollection(const std::vector<Site>& sites, std::size_t jobs,
                                  std::size_t foldersHeld);

// Captures every site into its folder of `folders` (prepared for `sites`); the results in the
// order of `sites`.
std::vector<SiteResult> CollectSites(const std::vector<Site>& sites, const SiteFolders& folders,
                                     const CollectionSettings& settings,
                                     CollectionListener& listener);

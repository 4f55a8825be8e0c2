// A collection in simulated time, on scripted devices that its settings' opener opens (none is
// installed): retries and their pause, the sites' time limits (kept without a thread of their
// own), shards, busy ports, what the system refuses a thread for, and a listener that stops
// taking what it is told.
#include "collect/collection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_events.h"
#include "collect/site_folders.h"
#include "platform/folder.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

using namespace std::chrono_literals;

const std::string kHeader = "\r\nLogger Diagnostic Data ";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// What the collection told, in order.
class Told final : public CollectionListener {
 public:
  void SiteStarted(std::size_t site, unsigned attempt) override {
    Events.push_back("start " + std::to_string(site) +
                     (attempt > 1 ? " try " + std::to_string(attempt) : ""));
  }
  void SiteTryFailed(std::size_t site, const SiteResult& result, std::uint32_t pauseMs) override {
    Events.push_back("failed " + std::to_string(site) + " " + OutcomeName(result) + ", again in " +
                     std::to_string(pauseMs));
  }
  void SiteEnded(std::size_t site, const SiteResult& result) override {
    Events.push_back("end " + std::to_string(site) + " " + OutcomeName(result));
  }
  void FewerAtOnce(std::size_t atOnce, std::size_t wanted, const std::string& reason) override {
    Events.push_back("fewer " + std::to_string(atOnce) + " of " + std::to_string(wanted) + ": " +
                     reason);
  }
  std::vector<std::string> Events;
};

class Collection : public testing::Test {
 protected:
  // A logger of its own on /test/NAME, answering at once.
  void AddLogger(const std::string& name) {
    const std::string path = "/test/" + name;
    Wires.push_back(std::make_unique<ScriptedLine>(Time.Fake));
    Devices.Add(path, *Wires.back());
    Loggers.push_back(std::make_unique<FakeLogger>(*Wires.back(), Devices.Settings[path]));
    Loggers.back()->ReplyDelayMs = 0;
    Loggers.back()->MsPerByte = 0;
  }

  Site SiteOn(const std::string& name) const {
    Site site;
    site.Name = name;
    site.Port = "/test/" + name;
    site.Choice = ResolvedDevice::Named(site.Port);
    site.ReportName = name + ".txt";
    return site;
  }

  std::vector<Site> SitesOn(const std::vector<std::string>& names) const {
    std::vector<Site> sites;
    for (const std::string& name : names) sites.push_back(SiteOn(name));
    return sites;
  }

  // One site at a time, in the calling thread, on the fake devices.
  CollectionSettings OneAtATime() {
    CollectionSettings settings;
    settings.Jobs = 1;
    settings.Retries = 0;
    settings.Opener = Devices.Opener();
    return settings;
  }

  std::vector<SiteResult> Collect(const std::vector<Site>& sites, CollectionSettings settings,
                                  CollectionListener* listener = nullptr) {
    FolderHandle folder;
    std::string reason;
    EXPECT_TRUE(FolderHandle::Open(Scratch.Folder().string(), folder, reason)) << reason;
    SiteFolders folders;
    std::vector<std::string> refusals;
    EXPECT_TRUE(folders.Prepare(sites, folder, refusals));
    return CollectSites(sites, folders, settings, listener != nullptr ? *listener : Listener);
  }

  std::string Report(const std::string& name) const {
    return ReadWholeFile(Scratch / (name + ".txt"));
  }

  ScopedFakeClock Time;
  FakeDevices Devices;
  std::vector<std::unique_ptr<ScriptedLine>> Wires;
  std::vector<std::unique_ptr<FakeLogger>> Loggers;
  ScratchFolder Scratch{"collection"};
  Told Listener;
};

// A system that gives no thread at all: the calling thread captures every site, one after
// another, and the collection ends with every result (std::thread threw before, and the
// program ended in std::terminate).
TEST_F(Collection, NoThreadAtAllStillCapturesEverySite) {
  for (const char* name : {"a", "b", "c"}) AddLogger(name);
  Devices.Add("/test/silent", *Wires.emplace_back(std::make_unique<ScriptedLine>(Time.Fake)));
  const std::vector<Site> sites = {SiteOn("a"), SiteOn("b"), SiteOn("silent"), SiteOn("c")};
  CollectionSettings settings = OneAtATime();
  settings.Jobs = 4;
  unsigned asked = 0;
  settings.Starter = [&asked](std::function<void()>, std::thread&, std::string& reason) {
    ++asked;
    reason = "Resource temporarily unavailable";
    return false;
  };
  const std::vector<SiteResult> results = Collect(sites, settings);
  ASSERT_EQ(results.size(), 4u);
  for (const std::size_t i : {0u, 1u, 3u}) {
    EXPECT_EQ(OutcomeName(results[i]), "complete") << i;
    EXPECT_NE(ReadWholeFile(Scratch / sites[i].ReportName).find("Audit Log."), std::string::npos);
  }
  EXPECT_EQ(OutcomeName(results[2]), "logger not answering");
  EXPECT_EQ(Listener.Events,
            (std::vector<std::string>{"fewer 1 of 4: Resource temporarily unavailable", "start 0",
                                      "end 0 complete", "start 1", "end 1 complete", "start 2",
                                      "end 2 logger not answering", "start 3", "end 3 complete"}))
      << "one site after another, the shortage told once";
  // Asked again after each site while others waited; not after the last.
  EXPECT_EQ(asked, 3u);
}

// A logger that never falls silent is ended at the site's time limit, in simulated time: the
// limit is the site's own, on the tick counter, with no thread to keep it.
TEST_F(Collection, ASiteIsEndedAtItsTimeLimitWithoutAThreadToWatchIt) {
  AddLogger("endless");
  Loggers.back()->MsPerByte = 1;
  Loggers.back()->Replies["...PDAC"] = ReplyLines(20'000, 40);  // some 14 minutes
  CollectionSettings settings = OneAtATime();
  settings.SiteTimeLimitMs = 90'000;
  const std::uint32_t start = TickCount();
  const std::vector<SiteResult> results = Collect({SiteOn("endless")}, settings);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(OutcomeName(results[0]), "time limit");
  EXPECT_GE(results[0].Milliseconds, 90'000u);
  EXPECT_LT(static_cast<std::uint32_t>(TickCount() - start), 92'000u) << "ended at the limit";
  EXPECT_GT(results[0].Bytes, 80'000u) << "the lines before it kept";
}

// A port busy at the first try: the site is tried again after the pause, on the tick counter,
// each try a block of its report (the busy one's header alone).
TEST_F(Collection, ASiteThatFailedIsTriedAgainAfterThePauseEachTryABlock) {
  AddLogger("a");
  std::vector<std::uint32_t> opened;
  CollectionSettings settings = OneAtATime();
  settings.Retries = 2;
  settings.RetryPauseMs = 10'000;
  settings.Opener = [&](const ResolvedDevice& device,
                        DeviceFailure& failure) -> std::unique_ptr<CommDevice> {
    opened.push_back(Time.Fake.Tick);
    if (opened.size() == 1) {
      failure = {DeviceFailure::Kind::InUse,
                 "Device or resource busy: another program holds the port"};
      return nullptr;
    }
    return Devices.Opener()(device, failure);
  };
  const std::vector<SiteResult> results = Collect({SiteOn("a")}, settings);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(OutcomeName(results[0]), "complete");
  EXPECT_EQ(results[0].Tries, 2u);
  EXPECT_EQ(results[0].Device, "/test/a");
  ASSERT_EQ(opened.size(), 2u) << "a complete try is not repeated";
  EXPECT_EQ(opened[1] - opened[0], 10'000u) << "the pause, and no more";
  const std::string report = Report("a");
  EXPECT_EQ(Occurrences(report, kHeader), 2u);
  EXPECT_EQ(report.find(kHeader, 1), report.find("\r\n", 2) + 2) << "the busy try's header alone";
  EXPECT_NE(report.find("Audit Log."), std::string::npos);
  EXPECT_EQ(Listener.Events,
            (std::vector<std::string>{"start 0", "failed 0 port not opened, again in 10000",
                                      "start 0 try 2", "end 0 complete"}));
}

// The time limit counts the pauses too: a site whose port stays busy ends at its limit in the
// middle of a pause, not after it.
TEST_F(Collection, ATimeLimitEndsAPauseAtTheLimit) {
  AddLogger("held");
  Devices.Busy["/test/held"] = true;
  CollectionSettings settings = OneAtATime();
  settings.Retries = 5;
  settings.RetryPauseMs = 60'000;
  settings.SiteTimeLimitMs = 30'000;
  const std::uint32_t start = TickCount();
  const std::vector<SiteResult> results = Collect({SiteOn("held")}, settings);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(OutcomeName(results[0]), "time limit");
  EXPECT_EQ(results[0].Tries, 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(TickCount() - start), 30'000u);
  EXPECT_EQ(results[0].Milliseconds, 30'000u);
  EXPECT_EQ(Devices.Opens["/test/held"], 1);
}

// A busy port fails its own site, with the system's words for it, and touches no other.
TEST_F(Collection, ABusyPortFailsItsSiteAlone) {
  for (const char* name : {"a", "busy", "c"}) AddLogger(name);
  Devices.Busy["/test/busy"] = true;
  const std::vector<SiteResult> results = Collect(SitesOn({"a", "busy", "c"}), OneAtATime());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(OutcomeName(results[0]), "complete");
  EXPECT_EQ(OutcomeName(results[1]), "port not opened");
  EXPECT_EQ(OutcomeName(results[2]), "complete");
  EXPECT_NE(results[1].Last.Reason.find("busy"), std::string::npos) << results[1].Last.Reason;
  EXPECT_EQ(results[1].Device, "") << "never opened";
  EXPECT_EQ(results[1].StageReached, 0u);
  EXPECT_EQ(Occurrences(Report("busy"), kHeader), 1u);
  EXPECT_EQ(Report("busy").find("Audit Log."), std::string::npos);
  for (const char* name : {"a", "c"}) {
    EXPECT_NE(Report(name).find("Audit Log."), std::string::npos) << name;
  }
  EXPECT_EQ(Loggers[1]->Commands.size(), 0u);
}

// Each shard captures only its own sites; together the shards capture each site once.
TEST_F(Collection, EachShardCapturesItsOwnSitesAndTogetherEverySiteOnce) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("unit-" + std::to_string(i));
  for (const std::string& name : names) AddLogger(name);
  const std::vector<Site> all = SitesOn(names);
  std::multiset<std::string> collected;
  for (unsigned shard = 0; shard < 3; ++shard) {
    const std::vector<Site> sites = SitesOfShard(all, shard, 3);
    std::map<std::string, int> before = Devices.Opens;
    const std::vector<SiteResult> results = Collect(sites, OneAtATime());
    ASSERT_EQ(results.size(), sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
      EXPECT_EQ(ShardOf(sites[i].Name, 3), shard);
      EXPECT_EQ(OutcomeName(results[i]), "complete");
      collected.insert(sites[i].Name);
    }
    for (const Site& site : all) {
      const bool ours = ShardOf(site.Name, 3) == shard;
      EXPECT_EQ(Devices.Opens[site.Port] - before[site.Port], ours ? 1 : 0) << site.Name;
    }
  }
  EXPECT_EQ(collected, std::multiset<std::string>(names.begin(), names.end()));
  EXPECT_EQ(SitesOfShard(all, 0, 1).size(), all.size()) << "one shard is every site";
}

// A listener that stops taking what it is told (a terminal or a pipe nobody reads) holds up
// no site: every site ends while it waits, and then it is told everything, in order. (The
// listener was told in the sites' threads: the first site's end held every site after it.)
TEST_F(Collection, AListenerThatStopsTakingEventsHoldsUpNoSite) {
  for (const char* name : {"a", "b", "c"}) AddLogger(name);
  std::mutex lock;
  std::condition_variable changed;
  int portsBefore = 0;  // of the sites before the one whose port opens now
  bool waitedInVain = false;
  Devices.Add("/test/d", *Wires.emplace_back(std::make_unique<ScriptedLine>(Time.Fake)));
  CollectionSettings settings = OneAtATime();
  settings.Opener = [&](const ResolvedDevice& device,
                        DeviceFailure& failure) -> std::unique_ptr<CommDevice> {
    // One site after another: the sites before this one have ended.
    {
      const std::lock_guard<std::mutex> hold(lock);
      portsBefore = Devices.Opens["/test/a"] + Devices.Opens["/test/b"] + Devices.Opens["/test/c"];
    }
    changed.notify_all();
    return Devices.Opener()(device, failure);
  };
  class Stuck final : public CollectionListener {
   public:
    Stuck(std::function<void()> wait, Told& told) : Wait(std::move(wait)), Inner(told) {}
    void SiteStarted(std::size_t site, unsigned attempt) override {
      Inner.SiteStarted(site, attempt);
    }
    void SiteEnded(std::size_t site, const SiteResult& result) override {
      if (site == 0) Wait();
      Inner.SiteEnded(site, result);
    }

   private:
    std::function<void()> Wait;
    Told& Inner;
  } stuck(
      [&] {
        std::unique_lock<std::mutex> hold(lock);
        // The last site's port opens only once the three before it have ended.
        waitedInVain = !changed.wait_for(hold, 10s, [&] { return portsBefore == 3; });
      },
      Listener);
  const std::vector<SiteResult> results = Collect(SitesOn({"a", "b", "c", "d"}), settings, &stuck);
  EXPECT_FALSE(waitedInVain) << "the sites waited for the listener";
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(
      Listener.Events,
      (std::vector<std::string>{"start 0", "end 0 complete", "start 1", "end 1 complete", "start 2",
                                "end 2 complete", "start 3", "end 3 logger not answering"}));
}

// While the listener takes nothing, a site's byte counts wait as the latest alone: the queue
// holds a few events a site, however many lines come.
// Each site that calls in waits for its call beside the --jobs captures: its descriptors are
// counted whatever --jobs says.
TEST(CollectionOpenFiles, EverySiteThatCallsInIsCountedBesideTheJobs) {
  std::string file = "site,port,id\n";
  for (int i = 0; i < 10; ++i)
    file += "o" + std::to_string(i) + ",tcp://192.0.2.1:" + std::to_string(7000 + i) + ",\n";
  const std::vector<Site> calledOut = ReadSitesList(file).Sites;
  for (int i = 0; i < 100; ++i)
    file += "c" + std::to_string(i) + ",listen://:7100,r" + std::to_string(i) + "\n";
  const std::vector<Site> all = ReadSitesList(file).Sites;
  ASSERT_EQ(all.size(), 110u);
  EXPECT_EQ(SitesAtOnce(calledOut, 1), 1u);
  EXPECT_EQ(SitesAtOnce(all, 1), 101u);
  EXPECT_EQ(SitesAtOnce(all, 0), 110u);
  // Three a site at once, the folders held, the callers not yet identified and their port.
  EXPECT_EQ(OpenFilesOfCollection(all, 1, 5) - OpenFilesOfCollection(calledOut, 1, 5),
            100u * 3 + 64 + 1);
  EXPECT_EQ(OpenFilesOfCollection(all, 1, 5), OpenFilesOfCollection(all, 1, 0) + 5);
}

TEST(CollectionEventQueue, KeepsAWaitingSitesByteCountsToTheLatest) {
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  struct Counts final : public CollectionListener {
    std::function<void()> Hold;
    std::vector<std::string> Seen;
    void SiteStarted(std::size_t site, unsigned) override {
      Hold();
      Seen.push_back("start " + std::to_string(site));
    }
    void SiteStage(std::size_t site, const CaptureStage& stage) override {
      Seen.push_back("stage " + std::to_string(site) + " " + std::to_string(stage.Number));
    }
    void SiteBytes(std::size_t site, std::uint64_t total) override {
      Seen.push_back("bytes " + std::to_string(site) + " " + std::to_string(total));
    }
  } counts;
  counts.Hold = [&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return released; });
  };
  {
    CollectionEventQueue queue(counts);
    queue.Start();
    queue.SiteStarted(0, 1);
    queue.SiteStage(0, kCaptureStages[0]);
    for (std::uint64_t total = 1; total <= 1000; ++total) queue.SiteBytes(0, total);
    for (std::uint64_t total = 1; total <= 500; ++total) queue.SiteBytes(1, total);
    queue.SiteStage(0, kCaptureStages[2]);
    queue.SiteBytes(0, 1001);
    queue.SiteBytes(1, 501);
    {
      const std::lock_guard<std::mutex> hold(lock);
      released = true;
    }
    changed.notify_all();
    queue.Finish();
  }
  EXPECT_EQ(counts.Seen, (std::vector<std::string>{"start 0", "stage 0 1", "bytes 0 1000",
                                                   "bytes 1 501", "stage 0 2", "bytes 0 1001"}));
}

// The queue's thread is asked for after the captures': what came before waits for it, and
// without it each event is handed on at once, in the thread it came from.
TEST(CollectionEventQueue, WithoutAThreadHandsEachEventOnAtOnce) {
  Told told;
  CollectionEventQueue queue(told);
  queue.SiteStarted(2, 1);
  EXPECT_TRUE(told.Events.empty()) << "the events wait for the queue's thread";
  queue.Start([](std::function<void()>, std::thread&, std::string& reason) {
    reason = "no thread";
    return false;
  });
  EXPECT_EQ(told.Events, (std::vector<std::string>{"start 2"})) << "what waited, handed on";
  queue.SiteStarted(3, 1);
  EXPECT_EQ(told.Events, (std::vector<std::string>{"start 2", "start 3"}));
  queue.SiteBytes(2, 10);
  queue.SiteEnded(2, SiteResult{});
  EXPECT_EQ(told.Events,
            (std::vector<std::string>{"start 2", "start 3", "end 2 logger not answering"}));
}

}  // namespace

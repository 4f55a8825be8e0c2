// A collection in simulated time, on fake devices: what the system refuses a thread for, and
// the sites' time limits, kept without a thread of their own.
#include "collect/collection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "collect/site_folders.h"
#include "platform/folder.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

// What the collection told, in order.
class Told final : public CollectionListener {
 public:
  void SiteStarted(std::size_t site, unsigned /*attempt*/) override {
    Events.push_back("start " + std::to_string(site));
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

  std::vector<SiteResult> Collect(const std::vector<Site>& sites, CollectionSettings settings) {
    FolderHandle folder;
    std::string reason;
    EXPECT_TRUE(FolderHandle::Open(Scratch.Folder().string(), folder, reason)) << reason;
    SiteFolders folders;
    std::vector<std::string> refusals;
    EXPECT_TRUE(folders.Prepare(sites, folder, refusals));
    return CollectSites(sites, folders, settings, Listener);
  }

  ScopedFakeClock Time;
  ScopedFakeDevices Devices;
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
  CollectionSettings settings;
  settings.Jobs = 4;
  settings.Retries = 0;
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
  CollectionSettings settings;
  settings.Retries = 0;
  settings.SiteTimeLimitMs = 90'000;
  const std::uint32_t start = TickCount();
  const std::vector<SiteResult> results = Collect({SiteOn("endless")}, settings);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(OutcomeName(results[0]), "time limit");
  EXPECT_GE(results[0].Milliseconds, 90'000u);
  EXPECT_LT(static_cast<std::uint32_t>(TickCount() - start), 92'000u) << "ended at the limit";
  EXPECT_GT(results[0].Bytes, 80'000u) << "the lines before it kept";
}

}  // namespace

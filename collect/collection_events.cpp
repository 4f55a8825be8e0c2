#include "collect/collection_events.h"

#include <utility>

CollectionEventQueue::CollectionEventQueue(CollectionListener& listener,
                                           const ThreadStarter& starter)
    : Listener(listener) {
  std::string reason;
  InThreadOfItsOwn = starter([this] { HandOn(); }, Writer, reason);
}

CollectionEventQueue::~CollectionEventQueue() { Finish(); }

void CollectionEventQueue::Finish() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Ending = true;
  }
  Waiting.notify_all();
  if (Writer.joinable()) Writer.join();
}

void CollectionEventQueue::Put(std::size_t site, Event event) {
  if (!InThreadOfItsOwn) {
    const std::lock_guard<std::mutex> hold(Inline);
    event(Listener);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(Lock);
    if (site != kNoSite) LastOfSite[site] = {HandedOn + Events.size(), false};
    Events.push_back({std::move(event), site, 0});
  }
  Waiting.notify_one();
}

void CollectionEventQueue::HandOn() {
  std::unique_lock<std::mutex> hold(Lock);
  for (;;) {
    Waiting.wait(hold, [this] { return Ending || !Events.empty(); });
    if (Events.empty()) return;
    Queued next = std::move(Events.front());
    Events.pop_front();
    ++HandedOn;
    hold.unlock();
    if (next.Call) {
      next.Call(Listener);
    } else {
      Listener.SiteBytes(next.Site, next.Total);
    }
    hold.lock();
  }
}

void CollectionEventQueue::SiteStarted(std::size_t site, unsigned attempt) {
  Put(site, [site, attempt](CollectionListener& l) { l.SiteStarted(site, attempt); });
}

void CollectionEventQueue::SiteStage(std::size_t site, const CaptureStage& stage) {
  Put(site, [site, stage](CollectionListener& l) { l.SiteStage(site, stage); });
}

void CollectionEventQueue::SiteBytes(std::size_t site, std::uint64_t total) {
  if (!InThreadOfItsOwn) {
    const std::lock_guard<std::mutex> hold(Inline);
    Listener.SiteBytes(site, total);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(Lock);
    const auto last = LastOfSite.find(site);
    // The site's last event still waits and is a byte count: it counts these bytes instead.
    if (last != LastOfSite.end() && last->second.second && last->second.first >= HandedOn) {
      Events[static_cast<std::size_t>(last->second.first - HandedOn)].Total = total;
      return;
    }
    LastOfSite[site] = {HandedOn + Events.size(), true};
    Events.push_back({{}, site, total});
  }
  Waiting.notify_one();
}

void CollectionEventQueue::SiteTryFailed(std::size_t site, const SiteResult& result,
                                         std::uint32_t pauseMs) {
  Put(site,
      [site, result, pauseMs](CollectionListener& l) { l.SiteTryFailed(site, result, pauseMs); });
}

void CollectionEventQueue::SiteEnded(std::size_t site, const SiteResult& result) {
  Put(site, [site, result](CollectionListener& l) { l.SiteEnded(site, result); });
}

void CollectionEventQueue::FewerAtOnce(std::size_t atOnce, std::size_t wanted,
                                       const std::string& reason) {
  Put(kNoSite,
      [atOnce, wanted, reason](CollectionListener& l) { l.FewerAtOnce(atOnce, wanted, reason); });
}

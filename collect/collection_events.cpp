/*
 * Carries events from many threads to one listener, through a queue emptied by a thread or
 * directly in the calling thread. The event methods pack their arguments by value and pass them to
 * Tell, and Put decides under Lock whether to queue. Events gather until Start settles who hands
 * them on. Lock is not held during a listener call, so a slow listener does not block threads that
 * only queue. Finish drains the rest and leaves direct delivery in force.
 */
#include "collect/collection_events.h"

CollectionEventQueue::~CollectionEventQueue() { Finish(); }

void CollectionEventQueue::Start(const ThreadStarter& starter) {
  std::thread writer;
  std::string reason;
  if (!starter([this] { HandOnInTurn(); }, writer, reason)) {
    HandOnAtOnceFromNow();
    return;
  }
  // Writer is not guarded by Lock, so Start and Finish must be called one after the other.
  Writer = std::move(writer);
  {
    // The thread may already be asleep in HandOnInTurn. Changing the mode under Lock keeps it from
    // missing the change between testing its condition and going to sleep.
    const std::lock_guard<std::mutex> hold(Lock);
    Handed = Way::ByItsThread;
  }
  Waiting.notify_all();
}

void CollectionEventQueue::Finish() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Ending = true;
  }
  Waiting.notify_all();
  // Not joinable when no thread was started or an earlier Finish joined it, so the destructor may
  // follow an explicit Finish.
  if (Writer.joinable()) Writer.join();
  // Never started: what waits is handed on now.
  HandOnAtOnceFromNow();
}

void CollectionEventQueue::HandOnAtOnceFromNow() {
  // Taken first, so that an event handed on at once waits until those before it are.
  const std::lock_guard<std::mutex> inTurn(AtOnce);
  std::deque<Queued> waiting;
  {
    // Lock is taken here while AtOnce is held. Tell lets go of Lock before it takes AtOnce, so the
    // two cannot deadlock.
    const std::lock_guard<std::mutex> hold(Lock);
    // A running thread keeps its queue. Once Finish has set Ending and joined the thread, the
    // switch to direct delivery goes ahead.
    if (Handed == Way::ByItsThread && !Ending) return;
    Handed = Way::AtOnce;
    PutCallLinesNotHeld();
    waiting.swap(Events);
    Taken += waiting.size();
    CallLinesWaiting = 0;
  }
  for (const Queued& event : waiting) HandOn(event);
}

namespace {

// Lines about calls waiting at once; a flood of callers with no reader holds no more than this.
constexpr std::size_t kMostCallLinesWaiting = 1'000;

}  // namespace

bool CollectionEventQueue::Put(std::size_t site, Queued& event) {
  if (Handed == Way::AtOnce) return false;
  if (event.OfACall) {
    if (CallLinesWaiting >= kMostCallLinesWaiting) {
      // Returning true tells the caller the line is dealt with, though only its number is kept:
      // with 1,000 waiting, five more leave CallLinesNotHeld at 5.
      ++CallLinesNotHeld;
      return true;
    }
    PutCallLinesNotHeld();
    ++CallLinesWaiting;
  }
  if (!event.Call) {
    const auto last = LastOfSite.find(site);
    // The site's last event still waits and is a byte count: it counts these bytes instead.
    if (last != LastOfSite.end() && last->second.second && last->second.first >= Taken) {
      // An event's number less Taken is its index: number 13 with Taken at 12 is Events[1]. Once
      // Taken passes 13, the event has left the queue.
      Events[static_cast<std::size_t>(last->second.first - Taken)].Total = event.Total;
      return true;
    }
  }
  // Must come before the push and the move, while size() is still the new event's index and Call
  // is intact. An event of another kind replaces the entry, so a later byte count is not merged
  // into one queued ahead of it.
  if (site != kNoSite) LastOfSite[site] = {Taken + Events.size(), !event.Call};
  Events.push_back(std::move(event));
  Waiting.notify_one();
  return true;
}

void CollectionEventQueue::PutCallLinesNotHeld() {
  if (CallLinesNotHeld == 0 || CallLinesWaiting >= kMostCallLinesWaiting) return;
  const std::string words = std::to_string(CallLinesNotHeld) +
                            " lines about calls were not said: too many were waiting to be";
  CallLinesNotHeld = 0;
  ++CallLinesWaiting;
  Events.push_back({[words](CollectionListener& l) { l.CallRefused(words); }, 0, 0, true});
  Waiting.notify_one();
}

CollectionEventQueue::Queued CollectionEventQueue::TakeFirst() {
  Queued next = std::move(Events.front());
  Events.pop_front();
  ++Taken;
  if (next.OfACall) --CallLinesWaiting;
  // A reader that caught up hears of what it missed.
  if (Events.empty()) PutCallLinesNotHeld();
  return next;
}

void CollectionEventQueue::HandOn(const Queued& event) {
  if (event.Call) {
    event.Call(Listener);
  } else {
    Listener.SiteBytes(event.Site, event.Total);
  }
}

void CollectionEventQueue::HandOnInTurn() {
  std::unique_lock<std::mutex> hold(Lock);
  for (;;) {
    Waiting.wait(hold,
                 [this] { return Ending || (Handed == Way::ByItsThread && !Events.empty()); });
    // Empty here means Ending is set. The line about dropped calls may still add one event, which
    // is handed on before the thread returns.
    if (Events.empty()) {
      PutCallLinesNotHeld();
      if (Events.empty()) return;
    }
    Queued next = TakeFirst();
    hold.unlock();
    HandOn(next);
    hold.lock();
  }
}

void CollectionEventQueue::Tell(std::size_t site, Queued& event) {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    if (Put(site, event)) return;
  }
  // Put left the event unmoved when it returned false, so it is still whole here.
  const std::lock_guard<std::mutex> inTurn(AtOnce);
  HandOn(event);
}

void CollectionEventQueue::SiteStarted(std::size_t site, unsigned attempt) {
  Queued event{[site, attempt](CollectionListener& l) { l.SiteStarted(site, attempt); }};
  Tell(site, event);
}

void CollectionEventQueue::SiteStage(std::size_t site, const CaptureStage& stage) {
  Queued event{[site, stage](CollectionListener& l) { l.SiteStage(site, stage); }};
  Tell(site, event);
}

void CollectionEventQueue::SiteBytes(std::size_t site, std::uint64_t total) {
  // Plain fields instead of a closure let Put overwrite the total of a count that still waits.
  Queued event{{}, site, total};
  Tell(site, event);
}

void CollectionEventQueue::SiteTryFailed(std::size_t site, const SiteResult& result,
                                         std::uint32_t pauseMs) {
  Queued event{
      [site, result, pauseMs](CollectionListener& l) { l.SiteTryFailed(site, result, pauseMs); }};
  Tell(site, event);
}

void CollectionEventQueue::SiteEnded(std::size_t site, const SiteResult& result) {
  Queued event{[site, result](CollectionListener& l) { l.SiteEnded(site, result); }};
  Tell(site, event);
}

void CollectionEventQueue::FewerAtOnce(std::size_t atOnce, std::size_t wanted,
                                       const std::string& reason) {
  Queued event{
      [atOnce, wanted, reason](CollectionListener& l) { l.FewerAtOnce(atOnce, wanted, reason); }};
  Tell(kNoSite, event);
}

void CollectionEventQueue::CallRefused(const std::string& words) {
  Queued event{[words](CollectionListener& l) { l.CallRefused(words); }, 0, 0, true};
  Tell(kNoSite, event);
}

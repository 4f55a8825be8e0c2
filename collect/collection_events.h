// The collection's events on their way to its listener: a site's thread puts each in a queue
// and goes on, and one thread of the queue's own hands them to the listener in the order they
// came (the progress on a terminal, the JSON Lines, the lines on a pipe). A reader that stops
// reading holds up that thread alone, never a site. While they wait, a site's byte counts are
// kept to the latest, so the queue holds a few events a site and a step, whatever a stopped
// reader leaves in it.
// The queue's thread is asked for once the captures have theirs (Start): under a limit on the
// program's threads the captures at once stay as many as the system gives. Without a thread
// each event is handed on at once, one at a time, in the thread it came from.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "collect/collection.h"
#include "platform/thread_start.h"

class CollectionEventQueue final : public CollectionListener {
 public:
  explicit CollectionEventQueue(CollectionListener& listener) : Listener(listener) {}
  ~CollectionEventQueue();
  CollectionEventQueue(const CollectionEventQueue&) = delete;
  CollectionEventQueue& operator=(const CollectionEventQueue&) = delete;

  // Starts the thread that hands the events on; what came before waits for it (or, without
  // it, is handed on now).
  void Start(const ThreadStarter& starter = StartThread);

  void SiteStarted(std::size_t site, unsigned attempt) override;
  void SiteStage(std::size_t site, const CaptureStage& stage) override;
  void SiteBytes(std::size_t site, std::uint64_t total) override;
  void SiteTryFailed(std::size_t site, const SiteResult& result, std::uint32_t pauseMs) override;
  void SiteEnded(std::size_t site, const SiteResult& result) override;
  void FewerAtOnce(std::size_t atOnce, std::size_t wanted, const std::string& reason) override;
  void CallRefused(const std::string& words) override;

  // Returns once every event was handed on.
  void Finish();

 private:
  using Event = std::function<void(CollectionListener&)>;
  // Of an event that is no site's.
  static constexpr std::size_t kNoSite = static_cast<std::size_t>(-1);
  struct Queued {
    Event Call;            // empty for a byte count
    std::size_t Site = 0;  // of a byte count
    std::uint64_t Total = 0;
    bool OfACall = false;  // a line about a call: of a bounded number waiting
  };
  enum class Way { Queued, ByItsThread, AtOnce };

  // The event queued, or handed on at once when the queue has no thread.
  void Tell(std::size_t site, Queued& event);
  // Under `Lock`: the event queued (moved from `event`); false when it is to be handed on at
  // once instead.
  bool Put(std::size_t site, Queued& event);
  void HandOn(const Queued& event);
  // Under `Lock`: the line about calls not held, when there were some and there is room.
  void PutCallLinesNotHeld();
  // Under `Lock`: the event taken from the front of the queue.
  Queued TakeFirst();
  // The queue's thread.
  void HandOnInTurn();
  // Without the thread: what waits handed on, and every event from now on at once.
  void HandOnAtOnceFromNow();

  CollectionListener& Listener;
  std::mutex Lock;  // everything below but Writer
  std::condition_variable Waiting;
  Way Handed = Way::Queued;
  std::deque<Queued> Events;
  std::uint64_t Taken = 0;  // the events taken from the queue so far
  // Of each site, the number of its last event (Taken + its place in the queue) and whether it
  // is a byte count.
  std::unordered_map<std::size_t, std::pair<std::uint64_t, bool>> LastOfSite;
  // Lines about calls waiting, and those not held for want of room (said once there is room).
  std::size_t CallLinesWaiting = 0;
  std::size_t CallLinesNotHeld = 0;
  bool Ending = false;
  std::mutex AtOnce;  // the events handed on at once, one at a time, in order
  std::thread Writer;
};

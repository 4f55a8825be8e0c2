#include "platform/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

class Pool {
 public:
  explicit Pool(const OrderedWork& work)
      : Work(work),
        Wanted(std::max<std::size_t>(work.AtOnce, 1)),
        Done(work.Count, false),
        Start(work.Starter ? work.Starter : ThreadStarter(StartThread)) {}

  void Run() {
    while (AnotherWorkerWanted() && AddWorker()) {
    }
    if (Work.Started) Work.Started();
    TakeAndWork();
    JoinWorkers();
  }

 private:
  // The calling thread: whatever is done is taken in turn; while the next to take is not done,
  // this thread begins an item of its own, or waits when none is left.
  void TakeAndWork() {
    std::unique_lock<std::mutex> hold(Lock);
    while (Taken < Work.Count) {
      if (Done[Taken]) {
        const std::size_t item = Taken++;
        hold.unlock();
        const bool more = Work.Take(item);
        hold.lock();
        if (!more) {
          Ending = true;
          return;
        }
      } else if (const auto item = Begin()) {
        hold.unlock();
        WorkOn(*item);
        hold.lock();
      } else {
        Changed.wait(hold);
      }
    }
  }

  // A thread the pool started: items until none is left.
  void WorkerLoop() {
    for (;;) {
      std::optional<std::size_t> item;
      {
        const std::lock_guard<std::mutex> hold(Lock);
        item = Begin();
        if (!item) {
          --Working;
          return;
        }
      }
      WorkOn(*item);
    }
  }

  // Under the lock: the next item not yet begun, if one is left and the work goes on.
  std::optional<std::size_t> Begin() {
    if (Ending || Next >= Work.Count) return std::nullopt;
    return Next++;
  }

  void WorkOn(std::size_t item) {
    Work.Work(item);
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Done[item] = true;
    }
    Changed.notify_all();
    // A thread refused before may be given now (another process of the user ended).
    if (AnotherWorkerWanted()) AddWorker();
  }

  // Fewer threads work than wanted, and more items wait than the one a thread takes next.
  bool AnotherWorkerWanted() {
    const std::lock_guard<std::mutex> hold(Lock);
    return !Ending && Working < Wanted && Next + 1 < Work.Count;
  }

  // One more thread that works; false when the system gives none (told the first time).
  bool AddWorker() {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      ++Working;
    }
    std::thread thread;
    std::string reason;
    const bool started = Start([this] { WorkerLoop(); }, thread, reason);
    std::size_t atOnce = 0;
    {
      const std::lock_guard<std::mutex> hold(Lock);
      if (started) {
        Workers.push_back(std::move(thread));
        return true;
      }
      atOnce = --Working;
      if (ToldOfRefusal) return false;
      ToldOfRefusal = true;
    }
    if (Work.Refused) Work.Refused(atOnce, reason);
    return false;
  }

  // Every thread started, those that a worker started while others were joined included.
  void JoinWorkers() {
    for (;;) {
      std::thread worker;
      {
        const std::lock_guard<std::mutex> hold(Lock);
        if (Workers.empty()) return;
        worker = std::move(Workers.back());
        Workers.pop_back();
      }
      worker.join();
    }
  }

  const OrderedWork& Work;
  const std::size_t Wanted;
  std::mutex Lock;  // everything below
  std::condition_variable Changed;
  std::vector<bool> Done;
  std::size_t Next = 0;   // the first item not yet begun
  std::size_t Taken = 0;  // the first item not yet taken
  bool Ending = false;
  std::size_t Working = 1;  // the calling thread is one
  std::vector<std::thread> Workers;
  bool ToldOfRefusal = false;
  ThreadStarter Start;
};

}  // namespace

void DoInOrder(const OrderedWork& work) { Pool(work).Run(); }

// The ordered pool on real threads: what the items gave is taken in their order however their
// work ends, never more work at once than asked, and a system that refuses threads only makes
// fewer of them, the calling thread working through the rest.
#include "platform/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A gate the items wait at until the test, or the last one in, opens it.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Opened = true;
    }
    Changed.notify_all();
  }
  // False when it stayed shut for ten seconds.
  bool Pass() {
    std::unique_lock<std::mutex> hold(Lock);
    return Changed.wait_for(hold, 10s, [this] { return Opened; });
  }

 private:
  std::mutex Lock;
  std::condition_variable Changed;
  bool Opened = false;
};

// A starter that refuses the first `refusals` threads it is asked for, then starts them.
ThreadStarter RefusingFirst(unsigned refusals, unsigned& asked) {
  return [refusals, &asked](std::function<void()> work, std::thread& started, std::string& reason) {
    if (asked++ < refusals) {
      reason = "Resource temporarily unavailable";
      return false;
    }
    return StartThread(std::move(work), started, reason);
  };
}

// The first item waits until the last has ended: taken in order all the same.
TEST(OrderedWork, WhatEachGaveIsTakenInTheItemsOrder) {
  constexpr std::size_t kItems = 6;
  std::vector<std::size_t> given(kItems);
  std::vector<std::size_t> taken;
  std::vector<std::size_t> ended;
  std::mutex lock;
  Gate lastEnded;
  std::atomic<bool> waitedInVain{false};
  OrderedWork work;
  work.Count = kItems;
  work.AtOnce = kItems;
  work.Work = [&](std::size_t item) {
    if (item == 0 && !lastEnded.Pass()) waitedInVain = true;
    given[item] = item * 10;
    const std::lock_guard<std::mutex> hold(lock);
    ended.push_back(item);
    if (item == kItems - 1) lastEnded.Open();
  };
  work.Take = [&](std::size_t item) {
    taken.push_back(given[item]);
    return true;
  };
  DoInOrder(work);
  EXPECT_FALSE(waitedInVain) << "the items worked at once";
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 10, 20, 30, 40, 50}));
  EXPECT_NE(ended.front(), 0u) << "the first item ended after others";
}

// Never more items worked on at once than asked for, the calling thread one of them.
TEST(OrderedWork, NoMoreAtOnceThanAskedFor) {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  std::atomic<unsigned> threadsSeen{0};
  std::mutex lock;
  std::vector<std::thread::id> ids;
  OrderedWork work;
  work.Count = 40;
  work.AtOnce = 3;
  work.Work = [&](std::size_t) {
    const int inside = ++now;
    int seen = most.load();
    while (inside > seen && !most.compare_exchange_weak(seen, inside)) {
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (std::find(ids.begin(), ids.end(), std::this_thread::get_id()) == ids.end()) {
        ids.push_back(std::this_thread::get_id());
      }
    }
    std::this_thread::sleep_for(2ms);
    --now;
  };
  work.Take = [](std::size_t) { return true; };
  DoInOrder(work);
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2) << "more than one at once";
  EXPECT_LE(ids.size(), 3u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), std::this_thread::get_id()), ids.end())
      << "the calling thread works too";
}

// No thread at all: the calling thread works through every item; the refusal is told once,
// and a thread is asked for again after each item while more than one waits.
TEST(OrderedWork, WithoutAnyThreadTheCallingThreadWorksEveryItem) {
  unsigned asked = 0;
  std::vector<std::string> told;
  std::vector<std::size_t> taken;
  OrderedWork work;
  work.Count = 4;
  work.AtOnce = 4;
  work.Starter = RefusingFirst(100, asked);
  work.Work = [&](std::size_t item) {
    EXPECT_EQ(taken.size(), item) << "one after another, each taken before the next begins";
  };
  work.Take = [&](std::size_t item) {
    taken.push_back(item);
    return true;
  };
  work.Refused = [&](std::size_t atOnce, const std::string& reason) {
    told.push_back(std::to_string(atOnce) + ": " + reason);
  };
  DoInOrder(work);
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(told, (std::vector<std::string>{"1: Resource temporarily unavailable"}));
  EXPECT_EQ(asked, 3u);
}

// A thread refused at first and given later works on the items still waiting.
TEST(OrderedWork, AThreadGivenLaterJoinsIn) {
  unsigned asked = 0;
  std::mutex lock;
  std::vector<std::thread::id> ids;
  OrderedWork work;
  work.Count = 20;
  work.AtOnce = 2;
  work.Starter = RefusingFirst(1, asked);
  work.Work = [&](std::size_t) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (std::find(ids.begin(), ids.end(), std::this_thread::get_id()) == ids.end()) {
        ids.push_back(std::this_thread::get_id());
      }
    }
    std::this_thread::sleep_for(1ms);
  };
  work.Take = [](std::size_t) { return true; };
  DoInOrder(work);
  EXPECT_EQ(asked, 2u) << "asked again after the first item, given then";
  EXPECT_EQ(ids.size(), 2u);
}

// A take that says no more: nothing is begun after it, what was begun ends.
TEST(OrderedWork, ATakeThatSaysNoMoreEndsTheWork) {
  std::atomic<std::size_t> begun{0};
  std::vector<std::size_t> taken;
  OrderedWork work;
  work.Count = 100;
  work.AtOnce = 1;
  work.Work = [&](std::size_t) { ++begun; };
  work.Take = [&](std::size_t item) {
    taken.push_back(item);
    return item < 2;
  };
  DoInOrder(work);
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(begun.load(), 3u);
}

// What ranks below the workers (the listener's thread of a collection) is asked for once the
// workers were, before the calling thread begins an item.
TEST(OrderedWork, StartedComesOnceTheFirstThreadsWereAskedFor) {
  unsigned asked = 0;
  std::vector<std::string> order;
  OrderedWork work;
  work.Count = 3;
  work.AtOnce = 3;
  const ThreadStarter refusing = RefusingFirst(100, asked);
  work.Starter = [&](std::function<void()> body, std::thread& started, std::string& reason) {
    order.push_back("asked");
    return refusing(std::move(body), started, reason);
  };
  work.Started = [&] { order.push_back("started"); };
  work.Work = [&](std::size_t item) { order.push_back("work " + std::to_string(item)); };
  work.Take = [](std::size_t) { return true; };
  DoInOrder(work);
  EXPECT_EQ(order,
            (std::vector<std::string>{"asked", "started", "work 0", "asked", "work 1", "work 2"}));
}

}  // namespace

// Items 0 to count-1 worked on by several threads at once, what each gave taken in the items'
// order: a collection's sites, the reports of an overview. Threads are a resource the system
// may refuse (thread_start.h): the calling thread works too, a thread refused means fewer at
// once, and another is asked for after each item while more would work; so the work always
// ends with every item done, however few threads there are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/thread_start.h"

struct OrderedWork {
  std::size_t Count = 0;
  // Threads that work at once, the calling one included (0 counts as 1).
  std::size_t AtOnce = 1;
  // Works on one item, in any of the threads.
  std::function<void(std::size_t item)> Work;
  // Takes what an item gave, in the calling thread, in the items' order, once its work ended.
  // False: no item is begun after it; those begun end, and are not taken.
  std::function<bool(std::size_t item)> Take;
  // Told once, in the thread that asked, when the system first refused a thread: how many
  // work at once then, and the system's words.
  std::function<void(std::size_t atOnce, const std::string& reason)> Refused;
  // Called in the calling thread once the threads to begin with were asked for, before it
  // works itself: a thread that ranks below the workers is asked for here.
  std::function<void()> Started;
  // What starts the threads (empty: the system's StartThread).
  ThreadStarter Starter;
};

// Does the work; returns once every thread it started has ended.
void DoInOrder(const OrderedWork& work);

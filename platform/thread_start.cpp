/*
 * Starts work in a std::thread and turns the two exceptions of a refused start into false with a
 * reason.
 */
#include "platform/thread_start.h"

#include <new>
#include <system_error>

bool StartThread(std::function<void()> work, std::thread& started, std::string& reason) {
  try {
    started = std::thread(std::move(work));
    return true;
  } catch (const std::system_error& error) {
    reason = error.code().message();
  } catch (const std::bad_alloc&) {
    reason = "no memory for another thread";
  }
  return false;
}

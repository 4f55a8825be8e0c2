#include "platform/stop_request.h"

namespace {

thread_local const std::atomic<bool>* watched = nullptr;

}  // namespace

void WatchThreadStop(const std::atomic<bool>* flag) { watched = flag; }

bool ThreadStopRequested() { return watched != nullptr && watched->load(); }

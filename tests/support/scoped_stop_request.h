// A stop request, as a signal would make it, withdrawn again when the guard goes.
#pragma once

#include "platform/stop_request.h"

class ScopedStopRequest {
 public:
  ScopedStopRequest() = default;
  ~ScopedStopRequest() { RequestStopForTest(0); }
  ScopedStopRequest(const ScopedStopRequest&) = delete;
  ScopedStopRequest& operator=(const ScopedStopRequest&) = delete;

  void Request(int signal) { RequestStopForTest(signal); }
};

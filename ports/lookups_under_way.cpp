#include "ports/lookups_under_way.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/stop_request.h"

void AwaitLookups(LookupsUnderWay& lookups, std::vector<bool> underWay,
                  std::vector<HostAddresses>& found, std::uint32_t ms) {
  const std::uint32_t start = TickCount();
  for (;;) {
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < underWay.size(); ++i) {
      if (!underWay[i]) continue;
      if (!lookups.Ended(i)) {
        waiting.push_back(i);
        continue;
      }
      found[i] = lookups.Answer(i);
      underWay[i] = false;
    }
    const std::uint32_t waited = TickCount() - start;
    if (waiting.empty() || waited >= ms || StopRequested()) break;
    lookups.WaitForAny(waiting, std::min(ms - waited, kLongestLookupSliceMs));
  }
  const bool stopped = StopRequested();
  for (std::size_t i = 0; i < underWay.size(); ++i) {
    if (!underWay[i]) continue;
    found[i].What = stopped ? HostAddresses::End::Stopped : HostAddresses::End::TimedOut;
    lookups.GiveUp(i);
  }
}

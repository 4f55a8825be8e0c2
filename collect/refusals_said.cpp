/*
 * Says the first refusals line by line, then only counts them by reason until SayCounted sums them
 * up in one line; both work under `Lock`.
 */
#include "collect/refusals_said.h"

#include "platform/clock.h"

void RefusalsSaid::Tell(const std::string& line, const std::string& reason) {
  const std::lock_guard<std::mutex> hold(Lock);
  if (SaidInFull < kRefusalsSaidInFull) {
    ++SaidInFull;
    Say(line);
    return;
  }
  // The period starts with the first refusal counted, not with the last summary.
  if (CountedSince.empty()) CountFrom = TickCount();
  const bool apart = CountedSince.count(reason) != 0 || CountedSince.size() < kReasonsCounted;
  ++CountedSince[apart ? reason : "other reasons"];
}

void RefusalsSaid::SayCounted(bool atEnd) {
  const std::lock_guard<std::mutex> hold(Lock);
  if (CountedSince.empty()) return;
  // The signed difference stays right when the tick count wraps.
  if (!atEnd && static_cast<std::int32_t>(TickCount() - (CountFrom + kRefusalsCountedMs)) < 0) {
    return;
  }
  std::size_t all = 0;
  std::string reasons;
  for (const auto& [why, count] : CountedSince) {
    all += count;
    reasons += (reasons.empty() ? "" : "; ") + std::to_string(count) + " as " + why;
  }
  Say(std::to_string(all) + " more calls refused in the last minute: " + reasons);
  CountedSince.clear();
}

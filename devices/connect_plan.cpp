/*
 * Splits the work of a staggered connect into an address order and a schedule that its caller
 * drives by looping over NextIsDue, Start, Failed and WaitMs. Times are compared only as unsigned
 * differences, so a wrapping tick count does no harm.
 */
#include "devices/connect_plan.h"

#include <algorithm>

std::vector<std::size_t> InterleavedByFamily(const std::vector<bool>& isIpv6) {
  std::vector<std::size_t> first;
  std::vector<std::size_t> second;
  // Families v6, v6, v4 give first {0, 1} and second {2}, hence the order 0, 2, 1.
  for (std::size_t i = 0; i < isIpv6.size(); ++i) {
    (isIpv6[i] == isIpv6.front() ? first : second).push_back(i);
  }
  std::vector<std::size_t> order;
  order.reserve(isIpv6.size());
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) order.push_back(first[i]);
    if (i < second.size()) order.push_back(second[i]);
  }
  return order;
}

AttemptSchedule::AttemptSchedule(std::size_t count, std::uint32_t limitMs, std::uint32_t start)
    : Count(count), Begin(start), LimitMs(limitMs) {}

bool AttemptSchedule::NextIsDue(std::uint32_t now) const {
  if (Started == Count || Over(now)) return false;
  return Started == 0 || FailedSinceLastStart || now - LastStart >= kConnectionAttemptDelayMs;
}

std::size_t AttemptSchedule::Start(std::uint32_t now) {
  LastStart = now;
  FailedSinceLastStart = false;
  return Started++;
}

void AttemptSchedule::Failed() {
  ++Ended;
  FailedSinceLastStart = true;
}

bool AttemptSchedule::Exhausted() const { return Started == Count && Ended == Count; }

bool AttemptSchedule::Over(std::uint32_t now) const { return now - Begin >= LimitMs; }

// A failure does not shorten this wait, so NextIsDue is asked first. With a limit of 10000 ms and
// the last start at 250, 300 ms in gives min(9700, 200) = 200.
std::uint32_t AttemptSchedule::WaitMs(std::uint32_t now) const {
  const std::uint32_t used = now - Begin;
  std::uint32_t wait = used < LimitMs ? LimitMs - used : 0;
  if (Started < Count && Started > 0) {
    const std::uint32_t since = now - LastStart;
    wait =
        std::min(wait, since < kConnectionAttemptDelayMs ? kConnectionAttemptDelayMs - since : 0);
  }
  return wait;
}

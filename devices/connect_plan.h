// The staggered connect of RFC 8305 (Happy Eyeballs), free of the system: the order in which
// the addresses of a name are tried, and when each attempt starts. An attempt that has started
// runs until it connects, fails or the whole limit passes; the first to connect wins. The
// connect (net_connect.cpp) makes the attempts and asks this plan what to do next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A new attempt starts this long after the one before, or at once when one fails.
inline constexpr std::uint32_t kConnectionAttemptDelayMs = 250;

// The order to try addresses in: the two families taking turns, beginning with the family of
// the first address, each family in the resolver's order. `isIpv6[i]` is the family of the
// i-th address; the result is the addresses' indices.
std::vector<std::size_t> InterleavedByFamily(const std::vector<bool>& isIpv6);

class AttemptSchedule {
 public:
  // `count` attempts from `start` on, all of them ended `limitMs` after it.
  AttemptSchedule(std::size_t count, std::uint32_t limitMs, std::uint32_t start);

  // Another attempt is to start at `now`: the delay since the last one has passed, or one
  // failed since, or none has started yet.
  bool NextIsDue(std::uint32_t now) const;
  // The next attempt starts at `now`: its place in the order.
  std::size_t Start(std::uint32_t now);
  // An attempt that started has failed.
  void Failed();
  // Every attempt has started and failed: nothing is left to wait for.
  bool Exhausted() const;
  // The whole limit has passed.
  bool Over(std::uint32_t now) const;
  // How long the attempts running may be waited on at `now`: until the next is due or the
  // limit passes.
  std::uint32_t WaitMs(std::uint32_t now) const;

 private:
  std::size_t Count;
  std::uint32_t Begin;
  std::uint32_t LimitMs;
  std::size_t Started = 0;
  std::size_t Ended = 0;
  std::uint32_t LastStart = 0;
  bool FailedSinceLastStart = false;
};

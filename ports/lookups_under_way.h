// Waiting for the lookups of many names at once (address_lookup.h), written once over what each
// system's resolver gives: whether a lookup has ended and its answer, a wait for any of them, and
// giving one up. The POSIX and Windows halves each give one; a test gives a scripted one, so that
// the limit and the stop are tested in simulated time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ports/address_lookup.h"

// A wait for lookups returns at least this often to look at a stop request.
inline constexpr std::uint32_t kLongestLookupSliceMs = 100;

// The answer of a lookup that found `addresses` (none: NoAddress).
inline HostAddresses AddressesFound(std::vector<std::string> addresses) {
  HostAddresses answer;
  answer.What = addresses.empty() ? HostAddresses::End::NoAddress : HostAddresses::End::Found;
  answer.Addresses = std::move(addresses);
  return answer;
}

class LookupsUnderWay {
 public:
  virtual ~LookupsUnderWay() = default;
  // Whether lookup `i`, one still under way, has ended.
  virtual bool Ended(std::size_t i) = 0;
  // The answer of lookup `i`, which has ended; its request is no longer held.
  virtual HostAddresses Answer(std::size_t i) = 0;
  // Waits up to `ms` until one of `waiting` ends.
  virtual void WaitForAny(const std::vector<std::size_t>& waiting, std::uint32_t ms) = 0;
  // Lookup `i` given up on: cancelled where it can be, its request kept until it ends
  // otherwise.
  virtual void GiveUp(std::size_t i) = 0;
};

// The answers of the lookups under way (`underWay[i]`) into `found[i]` as they end, within `ms`
// of the call; one that has not ended by then (or by a stop request) is given up on, TimedOut
// (or Stopped). The others of `found` are left as they are.
void AwaitLookups(LookupsUnderWay& lookups, std::vector<bool> underWay,
                  std::vector<HostAddresses>& found, std::uint32_t ms);

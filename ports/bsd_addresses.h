// What the POSIX and Winsock lookups share of the BSD address records, which have the same
// names and layout on both systems, and the waiting for lookups under way, written once over
// what each system's resolver gives (LookupsUnderWay). It names no header of a system: a system
// half includes it after its own socket headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/address_lookup.h"
#include "ports/network_address.h"

// Adds the text of a found IPv4 or IPv6 address, as CanonicalAddressText writes it (an IPv6
// scope as "%N"), to `addresses`; another family (or none) adds nothing.
inline void AddAddressText(const sockaddr* address, std::vector<std::string>& addresses) {
  if (address == nullptr) return;
  if (address->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
    addresses.push_back(
        CanonicalAddressText(reinterpret_cast<const std::uint8_t*>(&in4->sin_addr), 4));
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::string text =
        CanonicalAddressText(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16);
    if (in6->sin6_scope_id != 0) text.append("%").append(std::to_string(in6->sin6_scope_id));
    addresses.push_back(text);
  }
}

// The texts of the addresses of the resolver's list `found`.
inline std::vector<std::string> AddressTextsOf(const addrinfo* found) {
  std::vector<std::string> addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    AddAddressText(at->ai_addr, addresses);
  }
  return addresses;
}

// What the POSIX and Winsock halves share of the BSD socket interface, whose address records and
// resolver have the same names and layout on both systems. It names no header of a system: a
// system half includes it after its own socket headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FreeAddresses {
  void operator()(addrinfo* found) const { freeaddrinfo(found); }
};
using FoundAddresses = std::unique_ptr<addrinfo, FreeAddresses>;

// What the resolver gives for `host` (null: every address) and `port` as `hints` ask, the first
// address first; nothing when it gives none.
inline FoundAddresses ResolvedAddresses(const char* host, unsigned port, const addrinfo& hints) {
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host, service.c_str(), &hints, &found) != 0) return nullptr;
  return FoundAddresses(found);
}

// What the resolver gives to listen at `host` (empty: every address, as IPv6) and `port`.
// `protocol` and `flags` (beside AI_PASSIVE) are what the system's sockets ask of it.
inline FoundAddresses AddressesToListenAt(const std::string& host, unsigned port, int protocol,
                                          int flags) {
  addrinfo hints{};
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = protocol;
  hints.ai_flags = AI_PASSIVE | flags;
  return ResolvedAddresses(host.empty() ? nullptr : host.c_str(), port, hints);
}

// The address to connect to at the numeric `host` (127.0.0.1, ::1, fe80::1%eth0) and `port`;
// nothing when the system does not take the host. `protocol` and `flags` (beside
// AI_NUMERICHOST) as for AddressesToListenAt.
inline FoundAddresses NumericAddressOf(const std::string& host, unsigned port, int protocol,
                                       int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = protocol;
  hints.ai_flags = AI_NUMERICHOST | flags;
  return ResolvedAddresses(host.c_str(), port, hints);
}

// A peer's address in network order: 4 bytes (IPv4) or 16 (IPv6, an IPv4 caller of an IPv6
// socket mapped); nothing for another family.
inline std::vector<std::uint8_t> AddressBytesOf(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v4.sin_addr);
    return {bytes, bytes + 4};
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v6.sin6_addr);
    return {bytes, bytes + 16};
  }
  return {};
}

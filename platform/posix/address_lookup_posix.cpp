// The lookup on POSIX: getaddrinfo_a, waited for in slices on the tick counter. A lookup given
// up on is cancelled; one that the resolver has already begun cannot be, and its request stays
// where the resolver may still write (a few dozen bytes for each such name, left to the end).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <ctime>

#include "platform/address_lookup.h"
#include "platform/clock.h"
#include "platform/network_address.h"
#include "platform/stop_request.h"

namespace {

constexpr std::uint32_t kLongestSliceMs = 100;

struct Request {
  std::string Name;
  addrinfo Hints{};
  gaicb Block{};
};

std::vector<std::string> AddressesOf(const addrinfo* found) {
  std::vector<std::string> addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    if (at->ai_family == AF_INET) {
      const auto* in4 = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
      addresses.push_back(
          CanonicalAddressText(reinterpret_cast<const std::uint8_t*>(&in4->sin_addr), 4));
    } else if (at->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
      std::string text =
          CanonicalAddressText(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16);
      if (in6->sin6_scope_id != 0) text += "%" + std::to_string(in6->sin6_scope_id);
      addresses.push_back(text);
    }
  }
  return addresses;
}

}  // namespace

std::optional<std::vector<std::string>> LookUpAddresses(const std::string& host, std::uint32_t ms) {
  auto* request = new Request;
  request->Name = host;
  request->Hints.ai_family = AF_UNSPEC;
  request->Hints.ai_socktype = SOCK_STREAM;
  request->Hints.ai_flags = AI_ADDRCONFIG;
  request->Block.ar_name = request->Name.c_str();
  request->Block.ar_request = &request->Hints;
  gaicb* list[] = {&request->Block};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete request;
    return std::nullopt;
  }
  const std::uint32_t start = TickCount();
  for (;;) {
    const int status = gai_error(&request->Block);
    if (status != EAI_INPROGRESS) {
      std::optional<std::vector<std::string>> addresses;
      if (status == 0) addresses = AddressesOf(request->Block.ar_result);
      if (request->Block.ar_result != nullptr) freeaddrinfo(request->Block.ar_result);
      delete request;
      if (addresses && addresses->empty()) return std::nullopt;
      return addresses;
    }
    const std::uint32_t waited = TickCount() - start;
    if (waited >= ms || StopRequested()) break;
    const std::uint32_t slice = std::min(ms - waited, kLongestSliceMs);
    const timespec wait = {0, static_cast<long>(slice) * 1'000'000L};
    const gaicb* const waiting[] = {&request->Block};
    gai_suspend(waiting, 1, &wait);
  }
  switch (gai_cancel(&request->Block)) {
    case EAI_CANCELED:
      delete request;
      break;
    case EAI_ALLDONE:
      if (request->Block.ar_result != nullptr) freeaddrinfo(request->Block.ar_result);
      delete request;
      break;
    default:
      // Still being looked up: the resolver writes its answer into the request later.
      break;
  }
  return std::nullopt;
}

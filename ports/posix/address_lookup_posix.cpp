// The lookups on POSIX: getaddrinfo_a for all the names at once, waited for in slices on the
// tick counter. A lookup given up on is cancelled; one that the resolver has already begun
// cannot be, and its request stays where the resolver may still write (a few dozen bytes for
// each such name, left to the end).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <ctime>

#include "platform/clock.h"
#include "platform/stop_request.h"
#include "ports/address_lookup.h"
#include "ports/network_address.h"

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
      if (in6->sin6_scope_id != 0) text.append("%").append(std::to_string(in6->sin6_scope_id));
      addresses.push_back(text);
    }
  }
  return addresses;
}

// The answer of a request that ended, and the request gone.
std::optional<std::vector<std::string>> Take(Request* request, int status) {
  std::optional<std::vector<std::string>> addresses;
  if (status == 0) addresses = AddressesOf(request->Block.ar_result);
  if (request->Block.ar_result != nullptr) freeaddrinfo(request->Block.ar_result);
  delete request;
  if (addresses && addresses->empty()) return std::nullopt;
  return addresses;
}

// Gives up on a request: gone when it was cancelled or had ended, else left to the resolver.
void GiveUp(Request* request) {
  switch (gai_cancel(&request->Block)) {
    case EAI_CANCELED:
      delete request;
      break;
    case EAI_ALLDONE:
      Take(request, gai_error(&request->Block));
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<std::optional<std::vector<std::string>>> LookUpAddresses(
    const std::vector<std::string>& hosts, std::uint32_t ms) {
  std::vector<std::optional<std::vector<std::string>>> found(hosts.size());
  std::vector<Request*> pending;
  std::vector<gaicb*> blocks;
  for (const std::string& host : hosts) {
    auto* request = new Request;
    request->Name = host;
    request->Hints.ai_family = AF_UNSPEC;
    request->Hints.ai_socktype = SOCK_STREAM;
    request->Hints.ai_flags = AI_ADDRCONFIG;
    request->Block.ar_name = request->Name.c_str();
    request->Block.ar_request = &request->Hints;
    pending.push_back(request);
    blocks.push_back(&request->Block);
  }
  if (hosts.empty()) return found;
  // A request the resolver could not even take has its error at once.
  getaddrinfo_a(GAI_NOWAIT, blocks.data(), static_cast<int>(blocks.size()), nullptr);
  const std::uint32_t start = TickCount();
  for (;;) {
    std::vector<const gaicb*> waiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (pending[i] == nullptr) continue;
      const int status = gai_error(&pending[i]->Block);
      if (status == EAI_INPROGRESS) {
        waiting.push_back(&pending[i]->Block);
        continue;
      }
      found[i] = Take(pending[i], status);
      pending[i] = nullptr;
    }
    const std::uint32_t waited = TickCount() - start;
    if (waiting.empty() || waited >= ms || StopRequested()) break;
    const std::uint32_t slice = std::min(ms - waited, kLongestSliceMs);
    const timespec wait = {0, static_cast<long>(slice) * 1'000'000L};
    gai_suspend(waiting.data(), static_cast<int>(waiting.size()), &wait);
  }
  for (Request* request : pending) {
    if (request != nullptr) GiveUp(request);
  }
  return found;
}

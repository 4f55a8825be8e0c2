// The lookups on POSIX: getaddrinfo_a for each name, all of them at once, waited for in slices
// on the tick counter. Each name is queued on its own, so that one the resolver could not take
// (no thread could be made for it) is known as such. A lookup given up on is cancelled; one that
// the resolver has already begun cannot be, and its request is kept until it ends and freed by a
// later lookup.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/stop_request.h"
#include "ports/address_lookup.h"
#include "ports/network_address.h"

namespace {

// A wait for the lookups returns this often to look at a stop request.
constexpr std::uint32_t kLongestSliceMs = 100;

// A lookup of the C library's, with the records it works on: they must outlive it.
struct Request {
  std::string Name;
  addrinfo Hints{};
  gaicb Block{};
  ~Request() {
    if (Block.ar_result != nullptr) freeaddrinfo(Block.ar_result);
  }
};

// Lookups given up on while the resolver was still at them.
std::mutex AbandonedLock;
std::vector<std::unique_ptr<Request>> Abandoned;

void FreeEndedLookups() {
  const std::lock_guard<std::mutex> hold(AbandonedLock);
  std::erase_if(Abandoned, [](const std::unique_ptr<Request>& request) {
    return gai_error(&request->Block) != EAI_INPROGRESS;
  });
}

void GiveUp(std::unique_ptr<Request> request) {
  if (gai_cancel(&request->Block) != EAI_CANCELED && gai_error(&request->Block) == EAI_INPROGRESS) {
    const std::lock_guard<std::mutex> hold(AbandonedLock);
    Abandoned.push_back(std::move(request));
  }
}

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

// The answer of a request that has ended with `status`.
HostAddresses Answer(const Request& request, int status) {
  HostAddresses answer;
  if (status == 0) {
    answer.Addresses = AddressesOf(request.Block.ar_result);
    answer.What =
        answer.Addresses.empty() ? HostAddresses::End::NoAddress : HostAddresses::End::Found;
  } else if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL) {
    answer.What = HostAddresses::End::NotKnown;
  } else {
    answer.What = HostAddresses::End::Failed;
    answer.SystemWords = gai_strerror(status);
  }
  return answer;
}

// Queues the lookup of `request`: false, with why, when the resolver did not take it.
bool Queue(Request& request, HostAddresses& answer) {
  request.Hints.ai_family = AF_UNSPEC;
  request.Hints.ai_socktype = SOCK_STREAM;
  request.Hints.ai_flags = AI_ADDRCONFIG;
  request.Block.ar_name = request.Name.c_str();
  request.Block.ar_request = &request.Hints;
  gaicb* blocks[] = {&request.Block};
  const int queued = getaddrinfo_a(GAI_NOWAIT, blocks, 1, nullptr);
  if (queued == 0) return true;
  const int error = errno;
  answer.What = HostAddresses::End::NotStarted;
  answer.SystemWords = queued == EAI_SYSTEM && error == EAGAIN
                           ? std::string(
                                 "no thread could be made for the lookup (the system's "
                                 "limit of threads or processes)")
                       : queued == EAI_SYSTEM ? std::string(std::strerror(error))
                                              : std::string(gai_strerror(queued));
  return false;
}

}  // namespace

std::vector<HostAddresses> LookUpAddresses(const std::vector<std::string>& hosts,
                                           std::uint32_t ms) {
  FreeEndedLookups();
  std::vector<HostAddresses> found(hosts.size());
  // A request the resolver never took holds nothing of the resolver's: it goes at once.
  std::vector<std::unique_ptr<Request>> pending(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    pending[i] = std::make_unique<Request>();
    pending[i]->Name = hosts[i];
    if (!Queue(*pending[i], found[i])) pending[i].reset();
  }
  const std::uint32_t start = TickCount();
  for (;;) {
    std::vector<const gaicb*> waiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!pending[i]) continue;
      const int status = gai_error(&pending[i]->Block);
      if (status == EAI_INPROGRESS) {
        waiting.push_back(&pending[i]->Block);
        continue;
      }
      found[i] = Answer(*pending[i], status);
      pending[i].reset();
    }
    const std::uint32_t waited = TickCount() - start;
    if (waiting.empty() || waited >= ms || StopRequested()) break;
    const std::uint32_t slice = std::min(ms - waited, kLongestSliceMs);
    const timespec wait = {0, static_cast<long>(slice) * 1'000'000L};
    gai_suspend(waiting.data(), static_cast<int>(waiting.size()), &wait);
  }
  const bool stopped = StopRequested();
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (!pending[i]) continue;
    found[i].What = stopped ? HostAddresses::End::Stopped : HostAddresses::End::TimedOut;
    GiveUp(std::move(pending[i]));
  }
  return found;
}

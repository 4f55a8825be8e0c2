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

#include "ports/address_lookup.h"
#include "ports/bsd_addresses.h"
#include "ports/lookups_under_way.h"

namespace {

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

// The answer of a request that has ended with `status`.
HostAddresses Answer(const Request& request, int status) {
  HostAddresses answer;
  if (status == 0) {
    answer = AddressesFound(AddressTextsOf(request.Block.ar_result));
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

// The requests the resolver took, waited for in slices of the tick counter.
class PosixLookups final : public LookupsUnderWay {
 public:
  explicit PosixLookups(std::vector<std::unique_ptr<Request>>& pending) : Pending(pending) {}

  bool Ended(std::size_t i) override { return Status(i) != EAI_INPROGRESS; }
  HostAddresses Answer(std::size_t i) override {
    const HostAddresses answer = ::Answer(*Pending[i], Status(i));
    Pending[i].reset();
    return answer;
  }
  void WaitForAny(const std::vector<std::size_t>& waiting, std::uint32_t ms) override {
    std::vector<const gaicb*> blocks;
    for (const std::size_t i : waiting) blocks.push_back(&Pending[i]->Block);
    const timespec wait = {0, static_cast<long>(ms) * 1'000'000L};
    gai_suspend(blocks.data(), static_cast<int>(blocks.size()), &wait);
  }
  void GiveUp(std::size_t i) override { ::GiveUp(std::move(Pending[i])); }

 private:
  int Status(std::size_t i) const { return gai_error(&Pending[i]->Block); }

  std::vector<std::unique_ptr<Request>>& Pending;
};

}  // namespace

std::vector<HostAddresses> LookUpAddresses(const std::vector<std::string>& hosts,
                                           std::uint32_t ms) {
  FreeEndedLookups();
  std::vector<HostAddresses> found(hosts.size());
  // A request the resolver never took holds nothing of the resolver's: it goes at once.
  std::vector<std::unique_ptr<Request>> pending(hosts.size());
  std::vector<bool> underWay(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    pending[i] = std::make_unique<Request>();
    pending[i]->Name = hosts[i];
    underWay[i] = Queue(*pending[i], found[i]);
    if (!underWay[i]) pending[i].reset();
  }
  PosixLookups lookups(pending);
  AwaitLookups(lookups, underWay, found, ms);
  return found;
}

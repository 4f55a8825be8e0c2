// TCP connections on POSIX: non-blocking sockets, waits on them (and on a stop request) with
// poll, the name looked up by the C library's asynchronous lookup so that a slow name service
// can be given up on without a thread of the program's own, the addresses tried in the
// staggered order of platform/connect_plan.h, and the bytes not yet acknowledged by the other
// end from SIOCOUTQ.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/connect_plan.h"
#include "devices/net_connection.h"
#include "devices/posix/socket_addresses.h"
#include "platform/clock.h"
#include "platform/posix/wait.h"
#include "platform/stop_request.h"

namespace {

std::string Words(int error) {
  switch (error) {
    case ECONNREFUSED:
      return "connection refused (nothing listens there)";
    case ETIMEDOUT:
      return "the device server stopped answering";
    case ECONNRESET:
      return "the connection was reset by the device server";
    case EPIPE:
      return "the device server closed the connection";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return std::string(std::strerror(error)) + " (no route to the device server)";
    default:
      return std::strerror(error);
  }
}

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

class PosixConnection final : public NetConnection {
 public:
  explicit PosixConnection(int fd) : Fd(fd) {
    SetOption(Fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // A device server that has gone without a word is noticed in about three seconds: a probe
    // after a second of quiet, another a second later; unacknowledged data in three seconds.
    SetOption(Fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPIDLE, 1);
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPINTVL, 1);
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
    SetOption(Fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 3000);
  }
  ~PosixConnection() override { close(Fd); }
  PosixConnection(const PosixConnection&) = delete;
  PosixConnection& operator=(const PosixConnection&) = delete;

  bool Send(std::string_view bytes, std::string& reason) override {
    const Deadline deadline = Deadline::In(3000);
    while (!bytes.empty()) {
      const ssize_t sent = RetryInterrupted(
          [&] { return send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        reason = Words(errno);
        return false;
      }
      short seen = 0;
      if (WaitForDescriptor(Fd, POLLOUT, deadline, seen) != WaitResult::Ready) {
        reason = StopRequested()
                     ? "stopped"
                     : "the device server stopped reading (it took nothing that was sent for 3 s)";
        return false;
      }
    }
    return true;
  }

  bool Receive(std::string& into, std::string& reason) override {
    char piece[4096];
    // A server that sends faster than it is read is left waiting in the connection: the rest
    // comes with the next call.
    for (std::size_t taken = 0; taken < kMostPerReceive; taken += sizeof piece) {
      const ssize_t got =
          RetryInterrupted([&] { return recv(Fd, piece, sizeof piece, MSG_DONTWAIT); });
      if (got > 0) {
        into.append(piece, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) {
        reason = "the device server closed the connection";
        return false;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      reason = Words(errno);
      return false;
    }
    return true;
  }

  void WaitForBytes(std::uint32_t ms) override {
    short seen = 0;
    WaitForDescriptor(Fd, POLLIN, Deadline::In(ms), seen);
  }

  bool WaitUntilAcknowledged(std::uint32_t ms) override {
    const std::uint32_t start = TickCount();
    for (;;) {
      int unacknowledged = 0;
      // Bytes sent and not yet acknowledged: the other end's TCP has them all at 0.
      if (ioctl(Fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return true;
      if (TickCount() - start > ms || StopRequested()) return false;
      // An acknowledgement comes with no event to wait on: look again in a millisecond.
      IdleWait(1);
    }
  }

 private:
  int Fd;
};

// A wait for sockets or a lookup returns this often to look at a thread's stop.
constexpr std::uint32_t kLongestSliceMs = 100;

// A lookup of the C library's, with the records it works on: they must outlive it.
struct NameLookup {
  std::string Host;
  std::string Port;
  addrinfo Hints{};
  gaicb Request{};
};

// Lookups given up on while the resolver was still at them: cancelled where it can be, else
// kept until they end and freed by a later lookup. The resolver's threads are the C library's.
std::mutex AbandonedLock;
std::vector<std::unique_ptr<NameLookup>> Abandoned;

void FreeEnded(NameLookup& lookup) {
  if (lookup.Request.ar_result != nullptr) freeaddrinfo(lookup.Request.ar_result);
  lookup.Request.ar_result = nullptr;
}

void FreeEndedLookups() {
  const std::lock_guard<std::mutex> hold(AbandonedLock);
  std::erase_if(Abandoned, [](const std::unique_ptr<NameLookup>& lookup) {
    if (gai_error(&lookup->Request) == EAI_INPROGRESS) return false;
    FreeEnded(*lookup);
    return true;
  });
}

void GiveUp(std::unique_ptr<NameLookup> lookup) {
  if (gai_cancel(&lookup->Request) != EAI_CANCELED &&
      gai_error(&lookup->Request) == EAI_INPROGRESS) {
    const std::lock_guard<std::mutex> hold(AbandonedLock);
    Abandoned.push_back(std::move(lookup));
    return;
  }
  FreeEnded(*lookup);
}

std::vector<SocketAddress> Copied(const addrinfo* found) {
  std::vector<SocketAddress> addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.Storage, at->ai_addr, at->ai_addrlen);
    address.Length = at->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

std::string LookupFailure(const NetworkAddress& address, int status) {
  return status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL
             ? "the host " + address.Host + " is not known"
             : std::string("the host could not be looked up: ") + gai_strerror(status);
}

// A numeric address as it is: no lookup, no thread.
bool NumericAddresses(const NetworkAddress& address, std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.Host.c_str(), std::to_string(address.Port).c_str(), &hints, &found) !=
      0) {
    return false;
  }
  addresses = Copied(found);
  freeaddrinfo(found);
  return true;
}

// The addresses of the host, looked up within `timeoutMs` of `start`; none, with the reason,
// when the lookup failed, took too long or a stop was requested.
std::vector<SocketAddress> AddressesOf(const NetworkAddress& address, std::uint32_t timeoutMs,
                                       std::uint32_t start, const std::string& within,
                                       std::string& reason) {
  std::vector<SocketAddress> addresses;
  if (NumericAddresses(address, addresses)) return addresses;
  FreeEndedLookups();
  auto lookup = std::make_unique<NameLookup>();
  lookup->Host = address.Host;
  lookup->Port = std::to_string(address.Port);
  lookup->Hints.ai_family = AF_UNSPEC;
  lookup->Hints.ai_socktype = SOCK_STREAM;
  lookup->Hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  lookup->Request.ar_name = lookup->Host.c_str();
  lookup->Request.ar_service = lookup->Port.c_str();
  lookup->Request.ar_request = &lookup->Hints;
  gaicb* requests[] = {&lookup->Request};
  const int queued = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
  if (queued != 0) {
    const int error = errno;
    reason = "the name " + address.Host + " was not looked up: " +
             (queued == EAI_SYSTEM && error == EAGAIN
                  ? std::string("no thread could be made for the lookup (the system's limit of "
                                "threads or processes)")
              : queued == EAI_SYSTEM ? std::string(std::strerror(error))
                                     : std::string(gai_strerror(queued)));
    // A request that was never queued holds nothing of the resolver's.
    if (gai_error(&lookup->Request) == EAI_INPROGRESS) GiveUp(std::move(lookup));
    return {};
  }
  for (;;) {
    const int status = gai_error(&lookup->Request);
    if (status == 0) {
      addresses = Copied(lookup->Request.ar_result);
      FreeEnded(*lookup);
      if (addresses.empty()) reason = "the host " + address.Host + " has no address";
      return addresses;
    }
    if (status != EAI_INPROGRESS) {
      reason = LookupFailure(address, status);
      FreeEnded(*lookup);
      return {};
    }
    const std::uint32_t used = TickCount() - start;
    if (StopRequested() || used > timeoutMs) {
      reason = StopRequested() ? "stopped"
                               : "the name " + address.Host + " was not looked up: " + within;
      GiveUp(std::move(lookup));
      return {};
    }
    const std::uint32_t slice = std::min(timeoutMs - used + 1, kLongestSliceMs);
    const timespec wait{0, static_cast<long>(slice) * 1'000'000L};
    const gaicb* waiting[] = {&lookup->Request};
    gai_suspend(waiting, 1, &wait);
  }
}

// A connect begun on a non-blocking socket: the descriptor, or -1 with the reason when it
// failed at once. `connected` tells whether it was made at once.
int BeginConnect(const SocketAddress& to, bool& connected, std::string& reason) {
  connected = false;
  const int fd = socket(to.Storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reason = Words(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to.Storage), to.Length) == 0) {
    connected = true;
    return fd;
  }
  if (errno != EINPROGRESS) {
    reason = Words(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The outcome of a connect that poll said has ended: 0 when made, else the error.
int ConnectError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void CloseAll(std::vector<int>& fds) {
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
  fds.clear();
}

}  // namespace

std::unique_ptr<NetConnection> ConnectToFirstThatAnswers(
    const std::vector<SocketAddress>& addresses, std::uint32_t timeoutMs, std::uint32_t start,
    std::string& reason) {
  std::vector<bool> isIpv6;
  for (const SocketAddress& address : addresses) {
    isIpv6.push_back(address.Storage.ss_family == AF_INET6);
  }
  const std::vector<std::size_t> order = InterleavedByFamily(isIpv6);
  AttemptSchedule schedule(order.size(), timeoutMs, start);
  std::vector<int> running;
  reason = "no address to connect to";
  for (;;) {
    if (StopRequested()) {
      CloseAll(running);
      reason = "stopped";
      return nullptr;
    }
    const std::uint32_t now = TickCount();
    while (schedule.NextIsDue(now)) {
      bool connected = false;
      const int fd = BeginConnect(addresses[order[schedule.Start(now)]], connected, reason);
      if (fd < 0) {
        schedule.Failed();
      } else if (connected) {
        CloseAll(running);
        return std::make_unique<PosixConnection>(fd);
      } else {
        running.push_back(fd);
      }
    }
    if (schedule.Exhausted()) return nullptr;
    if (schedule.Over(now)) {
      CloseAll(running);
      reason = "no answer";
      return nullptr;
    }
    std::vector<pollfd> watch;
    for (const int fd : running) watch.push_back({fd, POLLOUT, 0});
    watch.push_back({StopRequestDescriptor(), POLLIN, 0});
    const nfds_t count = watch.back().fd >= 0 ? watch.size() : watch.size() - 1;
    const int ready = poll(watch.data(), count,
                           static_cast<int>(std::min(schedule.WaitMs(now), kLongestSliceMs)));
    if (ready < 0 && errno != EINTR) {
      reason = Words(errno);
      CloseAll(running);
      return nullptr;
    }
    for (std::size_t i = 0; ready > 0 && i < running.size(); ++i) {
      if (watch[i].revents == 0) continue;
      const int error = ConnectError(running[i]);
      if (error == 0) {
        const int winner = running[i];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        CloseAll(running);
        return std::make_unique<PosixConnection>(winner);
      }
      reason = Words(error);
      close(running[i]);
      running[i] = -1;
      schedule.Failed();
    }
    std::erase(running, -1);
  }
}

std::unique_ptr<NetConnection> ConnectTo(const NetworkAddress& address, std::uint32_t timeoutMs,
                                         std::string& reason) {
  const std::string within = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
  const std::uint32_t start = TickCount();
  const std::vector<SocketAddress> addresses =
      AddressesOf(address, timeoutMs, start, within, reason);
  if (addresses.empty()) return nullptr;
  std::unique_ptr<NetConnection> connection =
      ConnectToFirstThatAnswers(addresses, timeoutMs, start, reason);
  if (!connection && reason == "no answer") reason = within;
  return connection;
}

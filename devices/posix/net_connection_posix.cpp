// TCP connections on POSIX, the system's half only: non-blocking sockets, the attempts to
// connect and the wait on them (and on a stop request) with poll, and the bytes not yet
// acknowledged by the other end from SIOCOUTQ; the sockets listening for callers. The connect
// itself (the lookup, the staggered attempts, the limit) is net_connect.cpp's, and the
// listening (the ports in turn, what is refused, a port paused) net_listen.cpp's.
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
#include <map>
#include <memory>
#include <vector>

#include "devices/bsd_sockets.h"
#include "devices/connect_attempts.h"
#include "devices/listen_sockets.h"
#include "devices/net_connection.h"
#include "devices/socket_connection.h"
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

// Unacknowledged data is given up on after this long (TCP_USER_TIMEOUT), as a send is.
constexpr int kGiveUpUnacknowledgedMs = static_cast<int>(kLongestSendStallMs);
// Keepalive probes unanswered before the connection is given up.
constexpr int kKeepaliveProbes = 2;

class PosixSocket final : public ConnectionSocket {
 public:
  explicit PosixSocket(int fd) : Fd(fd) {
    SetOption(Fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // A device server that has gone without a word is noticed in about three seconds: a probe
    // after a second of quiet, another a second later; unacknowledged data in three seconds.
    SetOption(Fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepaliveIdleMs / 1000));
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepaliveIntervalMs / 1000));
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepaliveProbes);
    SetOption(Fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kGiveUpUnacknowledgedMs);
  }
  ~PosixSocket() override { close(Fd); }
  int Descriptor() const { return Fd; }
  PosixSocket(const PosixSocket&) = delete;
  PosixSocket& operator=(const PosixSocket&) = delete;

  Io Send(std::string_view bytes, std::size_t& count, std::string& words) override {
    const ssize_t sent = RetryInterrupted(
        [&] { return send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
    return Moved(sent, count, words, Io::WouldBlock);
  }

  Io Receive(char* into, std::size_t size, std::size_t& count, std::string& words) override {
    const ssize_t got = RetryInterrupted([&] { return recv(Fd, into, size, MSG_DONTWAIT); });
    return Moved(got, count, words, Io::Closed);
  }

  bool WaitUntilWritable(std::uint32_t ms) override {
    short seen = 0;
    return WaitForDescriptor(Fd, POLLOUT, Deadline::In(ms), seen) == WaitResult::Ready;
  }

  void WaitUntilReadable(std::uint32_t ms) override {
    short seen = 0;
    WaitForDescriptor(Fd, POLLIN, Deadline::In(ms), seen);
  }

  bool Unacknowledged(std::size_t& count) override {
    int unacknowledged = 0;
    // Bytes sent and not yet acknowledged: the other end's TCP has them all at 0.
    if (ioctl(Fd, SIOCOUTQ, &unacknowledged) != 0) return false;
    count = static_cast<std::size_t>(std::max(unacknowledged, 0));
    return true;
  }

 private:
  // What a send or receive that returned `result` did; `none` is what 0 bytes mean.
  static Io Moved(ssize_t result, std::size_t& count, std::string& words, Io none) {
    if (result > 0) {
      count = static_cast<std::size_t>(result);
      return Io::Done;
    }
    if (result == 0) return none;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
    words = Words(errno);
    return Io::Failed;
  }

  int Fd;
};

// A connection on the descriptor `fd`. Linux tells what is acknowledged (SIOCOUTQ); were it not
// to, no margin is waited.
std::unique_ptr<NetConnection> ConnectionOn(int fd) {
  return std::make_unique<SocketConnection>(std::make_unique<PosixSocket>(fd), 0);
}

int DescriptorOf(NetConnection* connection) {
  auto& socket = static_cast<SocketConnection*>(connection)->SystemSocket();
  return static_cast<PosixSocket&>(socket).Descriptor();
}

// The failure of an attempt that ended with `error`.
AttemptFailure AttemptFailureOf(int error) {
  return {error == ECONNREFUSED ? ConnectEnd::Refused
          : error == ETIMEDOUT  ? ConnectEnd::NoAnswer
                                : ConnectEnd::Failed,
          Words(error)};
}

// The outcome of a connect that poll said has ended: 0 when made, else the error.
int ConnectError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

class PosixAttempts final : public ConnectAttempts {
 public:
  PosixAttempts() = default;
  ~PosixAttempts() override {
    for (const auto& [attempt, fd] : Running) close(fd);
  }
  PosixAttempts(const PosixAttempts&) = delete;
  PosixAttempts& operator=(const PosixAttempts&) = delete;

  Begun Begin(const Endpoint& to, std::size_t& attempt, AttemptFailure& failure) override {
    const FoundAddresses found = NumericAddressOf(to.Host, to.Port, 0, AI_NUMERICSERV);
    if (!found) {
      failure = {ConnectEnd::NotKnown, {}};
      return Begun::Failed;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int made = fd < 0 ? -1 : connect(fd, found->ai_addr, found->ai_addrlen);
    const int error = errno;
    if (fd < 0 || (made != 0 && error != EINPROGRESS)) {
      if (fd >= 0) close(fd);
      failure = AttemptFailureOf(error);
      return Begun::Failed;
    }
    attempt = Next++;
    Running[attempt] = fd;
    return made == 0 ? Begun::Connected : Begun::Running;
  }

  bool Wait(std::uint32_t ms, std::vector<Ended>& ended, AttemptFailure& failure) override {
    std::vector<pollfd> watch;
    std::vector<std::size_t> watched;
    for (const auto& [attempt, fd] : Running) {
      watch.push_back({fd, POLLOUT, 0});
      watched.push_back(attempt);
    }
    watch.push_back({StopRequestDescriptor(), POLLIN, 0});
    const nfds_t count = watch.back().fd >= 0 ? watch.size() : watch.size() - 1;
    const int ready = poll(watch.data(), count, static_cast<int>(ms));
    if (ready < 0 && errno != EINTR) {
      failure = AttemptFailureOf(errno);
      return false;
    }
    for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
      if (watch[i].revents == 0) continue;
      const int error = ConnectError(watch[i].fd);
      if (error == 0) {
        ended.push_back({watched[i], true, {}});
        continue;
      }
      close(watch[i].fd);
      Running.erase(watched[i]);
      ended.push_back({watched[i], false, AttemptFailureOf(error)});
    }
    return true;
  }

  std::unique_ptr<NetConnection> Take(std::size_t attempt) override {
    const int fd = Running.at(attempt);
    Running.erase(attempt);
    return ConnectionOn(fd);
  }

 private:
  std::map<std::size_t, int> Running;
  std::size_t Next = 0;
};

// The failure of a listen that ended with `error`.
ListenFailure ListenFailureOf(int error) {
  switch (error) {
    case EADDRINUSE:
      return {ListenFailure::Kind::Taken, {}};
    case EADDRNOTAVAIL:
      return {ListenFailure::Kind::NotThisMachine, {}};
    case EACCES:
      return {ListenFailure::Kind::Failed,
              "a port below 1024 needs the right to bind it (root or CAP_NET_BIND_SERVICE)"};
    default:
      return {ListenFailure::Kind::Failed, std::strerror(error)};
  }
}

bool OutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

class PosixListenSockets final : public ListenSockets {
 public:
  PosixListenSockets() = default;
  ~PosixListenSockets() override {
    for (const int fd : Fds) close(fd);
  }
  PosixListenSockets(const PosixListenSockets&) = delete;
  PosixListenSockets& operator=(const PosixListenSockets&) = delete;

  bool Listen(const std::string& host, unsigned port, ListenFailure& failure) override {
    const FoundAddresses found = AddressesToListenAt(host, port, 0, AI_NUMERICSERV);
    if (!found) {
      failure = {ListenFailure::Kind::NotKnown, {}};
      return false;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = ListenFailureOf(errno);
      return false;
    }
    // A restarted collection takes its port at once, whatever connections of the last run
    // are still closing; every address is IPv6 and IPv4 on one socket.
    SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (found->ai_family == AF_INET6) SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      failure = ListenFailureOf(errno);
      close(fd);
      return false;
    }
    Fds.push_back(fd);
    return true;
  }

  void Wait(const std::vector<std::size_t>& ports, const std::vector<NetConnection*>& watched,
            std::uint32_t ms) override {
    std::vector<pollfd> watch;
    for (const std::size_t port : ports) watch.push_back({Fds[port], POLLIN, 0});
    for (NetConnection* connection : watched) {
      watch.push_back({DescriptorOf(connection), POLLIN, 0});
    }
    if (StopRequestDescriptor() >= 0) watch.push_back({StopRequestDescriptor(), POLLIN, 0});
    poll(watch.data(), watch.size(), static_cast<int>(ms));
  }

  Accepted Accept(std::size_t port, AcceptedCall& call, std::string& words) override {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = RetryInterrupted([&] {
      return accept4(Fds[port], reinterpret_cast<sockaddr*>(&peer), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
    if (fd < 0) {
      if (!OutOfResources(errno)) return Accepted::None;
      words = std::strerror(errno);
      return Accepted::OutOfResources;
    }
    call.Connection = ConnectionOn(fd);
    call.From.Bytes = AddressBytesOf(peer);
    return Accepted::Call;
  }

 private:
  std::vector<int> Fds;
};

}  // namespace

std::unique_ptr<ListenSockets> SystemListenSockets(std::string& /*words*/) {
  return std::make_unique<PosixListenSockets>();
}

std::unique_ptr<ConnectAttempts> SystemConnectAttempts(std::string& /*words*/) {
  return std::make_unique<PosixAttempts>();
}

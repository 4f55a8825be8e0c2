// TCP connections on POSIX: a non-blocking socket, waits on it (and on a stop request) with
// poll, the name looked up in a thread of its own so that a slow name service can be given up
// on, and the bytes not yet acknowledged by the other end from SIOCOUTQ.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/net_connection.h"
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

// The result of a lookup, shared with the thread that makes it (which may outlive the wait).
struct Lookup {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  int Status = 0;
  addrinfo* Found = nullptr;
  ~Lookup() {
    if (Found != nullptr) freeaddrinfo(Found);
  }
};

std::shared_ptr<Lookup> LookUp(const NetworkAddress& address) {
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = address.Host, port = std::to_string(address.Port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    const std::lock_guard<std::mutex> hold(lookup->Lock);
    lookup->Status = status;
    lookup->Found = found;
    lookup->Finished = true;
    lookup->Done.notify_all();
  }).detach();
  return lookup;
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
        reason = StopRequested() ? "stopped" : "the device server takes no more data";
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

// A connection to one of the addresses, within the deadline; -1 with the reason.
int ConnectOne(const addrinfo& to, const Deadline& deadline, std::string& reason) {
  const int fd =
      socket(to.ai_family, to.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, to.ai_protocol);
  if (fd < 0) {
    reason = Words(errno);
    return -1;
  }
  if (connect(fd, to.ai_addr, to.ai_addrlen) != 0 && errno != EINPROGRESS) {
    reason = Words(errno);
    close(fd);
    return -1;
  }
  short seen = 0;
  const WaitResult waited = WaitForDescriptor(fd, POLLOUT, deadline, seen);
  int error = 0;
  socklen_t length = sizeof error;
  if (waited == WaitResult::Ready && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
      error == 0) {
    return fd;
  }
  reason = waited == WaitResult::Stopped    ? "stopped"
           : waited == WaitResult::TimedOut ? "no answer"
                                            : Words(error != 0 ? error : errno);
  close(fd);
  return -1;
}

}  // namespace

std::unique_ptr<NetConnection> ConnectTo(const NetworkAddress& address, std::uint32_t timeoutMs,
                                         std::string& reason) {
  const std::string within = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
  const std::uint32_t start = TickCount();
  const std::shared_ptr<Lookup> lookup = LookUp(address);
  {
    std::unique_lock<std::mutex> hold(lookup->Lock);
    while (!lookup->Finished) {
      if (StopRequested()) {
        reason = "stopped";
        return nullptr;
      }
      if (TickCount() - start > timeoutMs) {
        reason = "the name " + address.Host + " was not looked up: " + within;
        return nullptr;
      }
      lookup->Done.wait_for(hold, std::chrono::milliseconds(50));
    }
  }
  if (lookup->Status != 0) {
    reason =
        lookup->Status == EAI_NONAME || lookup->Status == EAI_NODATA || lookup->Status == EAI_FAIL
            ? "the host " + address.Host + " is not known"
            : std::string("the host could not be looked up: ") + gai_strerror(lookup->Status);
    return nullptr;
  }
  const std::uint32_t used = TickCount() - start;
  const Deadline deadline = Deadline::In(used < timeoutMs ? timeoutMs - used : 1);
  for (const addrinfo* to = lookup->Found; to != nullptr; to = to->ai_next) {
    const int fd = ConnectOne(*to, deadline, reason);
    if (fd >= 0) return std::make_unique<PosixConnection>(fd);
    if (reason == "stopped") return nullptr;
  }
  if (reason == "no answer") reason = within;
  return nullptr;
}

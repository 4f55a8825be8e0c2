// The system's TCP connection and the connect on real loopback sockets, against listeners of
// the test's own: bytes both ways, the acknowledgement, a peer that closes or resets, a refused
// connection, a stop during a connect that is never answered, a receive that takes a bounded
// piece, several addresses of which the first is silent, and a lookup where no thread can be
// made.
#include "devices/net_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/connect_attempts.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "ports/network_address.h"
#include "tests/support/device_server.h"
#include "tests/support/scoped_stop_request.h"

namespace {

// A listener on loopback that accepts one connection and hands it to the test.
class Listener {
 public:
  Listener() : Fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(Fd, 1) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      throw std::runtime_error("no listener");
    }
    Port = ntohs(at.sin_port);
  }
  ~Listener() {
    if (Peer >= 0) close(Peer);
    close(Fd);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  NetworkAddress Address() const {
    std::string error;
    return *ParseNetworkAddress("tcp://127.0.0.1:" + std::to_string(Port), error);
  }
  int Descriptor() const { return Fd; }
  int Accept() {
    Peer = accept(Fd, nullptr, nullptr);
    return Peer;
  }
  // Closes the accepted connection; with a reset (no FIN) when `reset`.
  void ClosePeer(bool reset) {
    if (reset) {
      const linger abort{1, 0};
      setsockopt(Peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(Peer);
    Peer = -1;
  }

  unsigned Port = 0;

 private:
  int Fd;
  int Peer = -1;
};

std::unique_ptr<NetConnection> Connect(const NetworkAddress& address, std::string& reason) {
  ConnectResult result = ConnectTo(address, 10'000);
  reason = result.Words;
  return std::move(result.Connection);
}

// The staggered connect over the system's attempts to `endpoints`, within `limitMs`.
ConnectResult ConnectToFirst(const std::vector<Endpoint>& endpoints, std::uint32_t limitMs) {
  std::string words;
  const std::unique_ptr<ConnectAttempts> attempts = SystemConnectAttempts(words);
  return ConnectToFirstThatAnswers(*attempts, endpoints, limitMs, TickCount());
}

// Receives until `count` bytes came, the connection ended (`reason` says why) or two seconds
// passed.
std::string ReceiveAtLeast(NetConnection& connection, std::size_t count, bool& open,
                           std::string& reason) {
  std::string got;
  open = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < count && open && std::chrono::steady_clock::now() < until) {
    connection.WaitForBytes(100);
    open = connection.Receive(got, reason);
  }
  return got;
}

TEST(NetConnection, BytesGoBothWaysAndAreAcknowledged) {
  Listener listener;
  std::string reason;
  auto connection = Connect(listener.Address(), reason);
  ASSERT_TRUE(connection) << reason;
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(connection->Send(std::string("\xFF\x00z", 3), reason)) << reason;
  EXPECT_TRUE(connection->WaitUntilAcknowledged(1000));
  char buffer[3];
  ASSERT_EQ(recv(peer, buffer, sizeof buffer, MSG_WAITALL), 3);
  EXPECT_EQ(std::string(buffer, 3), std::string("\xFF\x00z", 3));
  ASSERT_EQ(send(peer, "reply\r\n", 7, 0), 7);
  bool open = false;
  EXPECT_EQ(ReceiveAtLeast(*connection, 7, open, reason), "reply\r\n");
  EXPECT_TRUE(open);
}

TEST(NetConnection, APeerThatClosesOrResetsEndsReceiveAfterItsBytes) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    Listener listener;
    std::string reason;
    auto connection = Connect(listener.Address(), reason);
    ASSERT_TRUE(connection) << reason;
    ASSERT_GE(listener.Accept(), 0);
    listener.ClosePeer(reset);
    bool open = true;
    ReceiveAtLeast(*connection, 1, open, reason);
    EXPECT_FALSE(open);
    EXPECT_NE(reason.find(reset ? "reset" : "closed"), std::string::npos) << reason;
    // The first byte after a close may still go (the peer answers it with a reset).
    bool sent = true;
    for (int i = 0; i < 3 && sent; ++i) {
      sent = connection->Send("x", reason);
      usleep(50'000);
    }
    EXPECT_FALSE(sent) << "sending to a connection the peer ended fails";
  }
}

TEST(NetConnection, TheBytesBeforeACloseAreHandedOverFirst) {
  Listener listener;
  std::string reason;
  auto connection = Connect(listener.Address(), reason);
  ASSERT_TRUE(connection) << reason;
  const int peer = listener.Accept();
  ASSERT_EQ(send(peer, "Port already in use\r\n", 21, 0), 21);
  listener.ClosePeer(false);
  usleep(100'000);
  std::string got;
  EXPECT_FALSE(connection->Receive(got, reason));
  EXPECT_EQ(got, "Port already in use\r\n");
}

TEST(NetConnection, AReceiveTakesABoundedPiece) {
  Listener listener;
  std::string reason;
  auto connection = Connect(listener.Address(), reason);
  ASSERT_TRUE(connection) << reason;
  const int peer = listener.Accept();
  const std::string flood(1 << 20, 'f');
  std::thread sender([&] { send(peer, flood.data(), flood.size(), 0); });
  usleep(200'000);
  std::string got;
  EXPECT_TRUE(connection->Receive(got, reason));
  EXPECT_GT(got.size(), 0u);
  EXPECT_LE(got.size(), kMostPerReceive);
  bool open = true;
  got += ReceiveAtLeast(*connection, flood.size() - got.size(), open, reason);
  sender.join();
  EXPECT_EQ(got.size(), flood.size());
}

TEST(NetConnection, ARefusedConnectionSaysSo) {
  std::string error;
  const auto address =
      ParseNetworkAddress("tcp://127.0.0.1:" + std::to_string(e2e::FreeTcpPort()), error);
  const ConnectResult result = ConnectTo(*address, 10'000);
  EXPECT_FALSE(result.Connection);
  EXPECT_EQ(result.End, ConnectEnd::Refused);
  EXPECT_NE(result.Words.find("connection refused"), std::string::npos) << result.Words;
}

TEST(NetConnection, AStopEndsAConnectThatIsNeverAnswered) {
  const e2e::NeverAnswering silent;
  std::string error;
  const auto address = ParseNetworkAddress(silent.Address(), error);
  // The stop's wake-up reaches every wait once the program catches stop requests.
  CatchStopRequests();
  ScopedStopRequest stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Request(SIGINT);
  });
  const auto start = std::chrono::steady_clock::now();
  const ConnectResult result = ConnectTo(*address, 10'000);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_FALSE(result.Connection);
  EXPECT_EQ(result.End, ConnectEnd::Stopped);
  EXPECT_EQ(result.Words, "stopped");
  EXPECT_LT(took, std::chrono::seconds(2));
}

Endpoint LoopbackAt(unsigned port, bool ipv6 = false) { return {ipv6 ? "::1" : "127.0.0.1", port}; }

unsigned PortOf(const std::string& address) {
  return static_cast<unsigned>(std::stoul(address.substr(address.rfind(':') + 1)));
}

// An IPv6 listener on loopback that accepts one connection.
class Ipv6Listener {
 public:
  Ipv6Listener() : Fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof at;
    if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(Fd, 1) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      throw std::runtime_error("no IPv6 listener");
    }
    Port = ntohs(at.sin6_port);
  }
  ~Ipv6Listener() { close(Fd); }
  Ipv6Listener(const Ipv6Listener&) = delete;
  Ipv6Listener& operator=(const Ipv6Listener&) = delete;
  unsigned Port = 0;

 private:
  int Fd;
};

// The first address never answers: the next gets its attempt 250 ms later (or at once when one
// is refused), not what is left of one limit for all; the winner is the one that answered.
TEST(NetConnection, EveryAddressGetsAFairTry) {
  const e2e::NeverAnswering silent;
  const unsigned silentPort = PortOf(silent.Address());
  const unsigned refusedPort = e2e::FreeTcpPort();
  struct Case {
    const char* Name;
    bool AnswerOverIpv6;
    bool RefusedFirst;
  };
  for (const Case& c : {Case{"IPv4 after a silent IPv4", false, false},
                        Case{"IPv6 after a silent IPv4", true, false},
                        Case{"after a refused and a silent one", false, true}}) {
    SCOPED_TRACE(c.Name);
    Listener listener;
    std::optional<Ipv6Listener> listener6;
    if (c.AnswerOverIpv6) listener6.emplace();
    std::vector<Endpoint> addresses;
    if (c.RefusedFirst) addresses.push_back(LoopbackAt(refusedPort));
    addresses.push_back(LoopbackAt(silentPort));
    addresses.push_back(c.AnswerOverIpv6 ? LoopbackAt(listener6->Port, true)
                                         : LoopbackAt(listener.Port));
    const auto start = std::chrono::steady_clock::now();
    ConnectResult result = ConnectToFirst(addresses, 10'000);
    const auto took = std::chrono::steady_clock::now() - start;
    std::string reason = result.Words;
    const std::unique_ptr<NetConnection> connection = std::move(result.Connection);
    ASSERT_TRUE(connection) << reason;
    EXPECT_GE(took, std::chrono::milliseconds(240)) << "the second attempt waits its turn";
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    if (!c.AnswerOverIpv6) {
      ASSERT_GE(listener.Accept(), 0);
      std::string sent = "ok";
      ASSERT_TRUE(connection->Send(sent, reason)) << reason;
    }
  }
}

// Nothing answers: the whole connect still ends at the limit, every attempt with it.
TEST(NetConnection, SilentAddressesEndAtTheLimitInAll) {
  const e2e::NeverAnswering silent;
  const e2e::NeverAnswering alsoSilent;
  const std::vector<Endpoint> addresses = {LoopbackAt(PortOf(silent.Address())),
                                           LoopbackAt(PortOf(alsoSilent.Address()))};
  const auto start = std::chrono::steady_clock::now();
  const ConnectResult result = ConnectToFirst(addresses, 1'500);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.Connection);
  EXPECT_EQ(result.End, ConnectEnd::NoAnswer);
  EXPECT_EQ(result.Words, "no answer within 1 s");
  EXPECT_GE(took, std::chrono::milliseconds(1'400));
  EXPECT_LT(took, std::chrono::milliseconds(2'500));
}

// Where no thread can be made (a limit of processes), a name that needs looking up fails with
// words that say so; a numeric address needs no lookup and connects. In a child as nobody,
// whose limit root would pass.
TEST(NetConnection, NoThreadForALookupIsAFailedConnectNotACrash) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody, whose thread limit holds";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  Listener listener;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe[0]);
    std::string said;
    if (setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
      said = "skip: cannot become nobody";
    } else {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_NPROC, &none);
      pthread_t probe;
      const bool threadsLeft =
          pthread_create(
              &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0;
      if (threadsLeft) {
        pthread_join(probe, nullptr);
        said = "skip: the limit of processes does not hold here";
      } else {
        std::string error;
        const auto named =
            ParseNetworkAddress("tcp://localhost:" + std::to_string(listener.Port), error);
        const ConnectResult byName = ConnectTo(*named, 5'000);
        said = (byName.Connection ? "connected" : "failed") + std::string("|") + byName.Words + "|";
        const ConnectResult numeric = ConnectTo(listener.Address(), 5'000);
        said += numeric.Connection ? "connected" : "failed: " + numeric.Words;
      }
    }
    (void)!write(pipe[1], said.data(), said.size());
    _exit(0);
  }
  close(pipe[1]);
  std::string said;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(pipe[0], buffer, sizeof buffer)) > 0) said.append(buffer, got);
  close(pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said.substr(6);
  EXPECT_EQ(said,
            "failed|the name localhost was not looked up: no thread could be made for "
            "the lookup (the system's limit of threads or processes)|connected");
}

}  // namespace

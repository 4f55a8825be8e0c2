// The system's TCP connection on real loopback sockets, against listeners of the test's own:
// bytes both ways, the acknowledgement, a peer that closes or resets, a refused connection, a
// stop during a connect that is never answered, and a receive that takes a bounded piece.
#include "platform/net_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/network_address.h"
#include "platform/stop_request.h"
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
  return ConnectTo(address, 10'000, reason);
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
  std::string reason;
  EXPECT_FALSE(Connect(*address, reason));
  EXPECT_NE(reason.find("connection refused"), std::string::npos) << reason;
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
  std::string reason;
  EXPECT_FALSE(Connect(*address, reason));
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(reason, "stopped");
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace

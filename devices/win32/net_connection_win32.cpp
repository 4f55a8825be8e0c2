// TCP connections on Windows, the system's half only: Winsock in the program itself (ws2_32, no
// DLL of the program's own), non-blocking sockets, the attempts to connect and the wait on
// them, waits in slices that a stop request ends, and the bytes in flight from SIO_TCP_INFO
// where the system tells them; the sockets listening for callers. The connect itself (the
// lookup, the staggered attempts, the limit) is net_connect.cpp's, and the listening (the
// ports in turn, what is refused, a port paused) net_listen.cpp's.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "devices/bsd_sockets.h"
#include "devices/connect_attempts.h"
#include "devices/listen_sockets.h"
#include "devices/net_connection.h"
#include "devices/socket_connection.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "platform/win32_wide_text.h"

namespace {

// A wait on the socket returns this often to look at a stop request.
constexpr std::uint32_t kLongestSliceMs = 100;

// SIO_TCP_INFO (Windows 10, 1703 and later) and its first record, for headers that lack them.
constexpr DWORD kTcpInfoControl = 0xD8000027;  // _WSAIORW(IOC_VENDOR, 39)
struct TcpInfoV0 {
  int State;
  ULONG Mss;
  ULONG64 ConnectionTimeMs;
  BOOLEAN TimestampsEnabled;
  ULONG RttUs;
  ULONG MinRttUs;
  ULONG BytesInFlight;
  ULONG Cwnd;
  ULONG SndWnd;
  ULONG RcvWnd;
  ULONG RcvBuf;
  ULONG64 BytesOut;
  ULONG64 BytesIn;
  ULONG BytesReordered;
  ULONG BytesRetrans;
  ULONG FastRetrans;
  ULONG DupAcksIn;
  ULONG TimeoutEpisodes;
  UCHAR SynRetrans;
};

std::string Words(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return "connection refused (nothing listens there)";
    case WSAETIMEDOUT:
      return "the device server stopped answering";
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return "the connection was reset by the device server";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return "no route to the device server";
    default: {
      wchar_t text[512] = {};
      const DWORD length =
          FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(error), 0, text, 512, nullptr);
      std::string words = length > 0 ? Utf8FromWide(std::wstring(text, length))
                                     : "socket error " + std::to_string(error);
      while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                                words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
      }
      return words;
    }
  }
}

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

void SetNonBlocking(SOCKET socket) {
  u_long nonBlocking = 1;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
}

// Waits for `events` on the socket up to `ms`, in slices that look at a stop request.
short WaitFor(SOCKET socket, short events, std::uint32_t ms) {
  const std::uint32_t start = TickCount();
  for (;;) {
    if (StopRequested()) return 0;
    const std::uint32_t used = TickCount() - start;
    if (used > ms) return 0;
    WSAPOLLFD wanted{socket, events, 0};
    const int slice = static_cast<int>(std::min(ms - used + 1, kLongestSliceMs));
    const int ready = WSAPoll(&wanted, 1, slice);
    if (ready < 0) return POLLERR;
    if (ready > 0) return wanted.revents;
  }
}

class WinsockSocket final : public ConnectionSocket {
 public:
  explicit WinsockSocket(SOCKET socket) : Socket(socket) {
    BOOL on = TRUE;
    setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A device server that has gone without a word: a probe after a second of quiet, then one
    // a second; Windows gives up after its own count of them.
    tcp_keepalive keepalive{1, kKeepaliveIdleMs, kKeepaliveIntervalMs};
    DWORD returned = 0;
    WSAIoctl(Socket, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
             nullptr, nullptr);
  }
  ~WinsockSocket() override { closesocket(Socket); }
  SOCKET Descriptor() const { return Socket; }
  WinsockSocket(const WinsockSocket&) = delete;
  WinsockSocket& operator=(const WinsockSocket&) = delete;

  Io Send(std::string_view bytes, std::size_t& count, std::string& words) override {
    const int sent = send(Socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent > 0) {
      count = static_cast<std::size_t>(sent);
      return Io::Done;
    }
    return Refused(words);
  }

  Io Receive(char* into, std::size_t size, std::size_t& count, std::string& words) override {
    const int got = recv(Socket, into, static_cast<int>(size), 0);
    if (got > 0) {
      count = static_cast<std::size_t>(got);
      return Io::Done;
    }
    if (got == 0) return Io::Closed;
    return Refused(words);
  }

  bool WaitUntilWritable(std::uint32_t ms) override {
    return (WaitFor(Socket, POLLWRNORM, ms) & POLLWRNORM) != 0;
  }

  void WaitUntilReadable(std::uint32_t ms) override { WaitFor(Socket, POLLRDNORM, ms); }

  bool Unacknowledged(std::size_t& count) override {
    DWORD version = 0;
    TcpInfoV0 info{};
    DWORD returned = 0;
    // Older Windows and Wine do not say.
    if (WSAIoctl(Socket, kTcpInfoControl, &version, sizeof version, &info, sizeof info, &returned,
                 nullptr, nullptr) != 0) {
      return false;
    }
    count = info.BytesInFlight;
    return true;
  }

 private:
  // What a send or receive that moved nothing did, by Winsock's last error.
  static Io Refused(std::string& words) {
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return Io::WouldBlock;
    words = Words(error);
    return Io::Failed;
  }

  SOCKET Socket;
};

// A connection on `socket` whose round trip took `roundTripMs`: where the system does not tell
// what is acknowledged, a margin of that round trip stands for the acknowledgement.
std::unique_ptr<NetConnection> ConnectionOn(SOCKET socket, std::uint32_t roundTripMs) {
  return std::make_unique<SocketConnection>(std::make_unique<WinsockSocket>(socket),
                                            UntoldAcknowledgementMargin(roundTripMs));
}

SOCKET DescriptorOf(NetConnection* connection) {
  auto& socket = static_cast<SocketConnection*>(connection)->SystemSocket();
  return static_cast<WinsockSocket&>(socket).Descriptor();
}

// The failure of an attempt that ended with `error`.
AttemptFailure AttemptFailureOf(int error) {
  return {error == WSAECONNREFUSED ? ConnectEnd::Refused
          : error == WSAETIMEDOUT  ? ConnectEnd::NoAnswer
                                   : ConnectEnd::Failed,
          Words(error)};
}

class WinsockAttempts final : public ConnectAttempts {
 public:
  WinsockAttempts() = default;
  ~WinsockAttempts() override {
    for (const auto& [attempt, running] : Running) closesocket(running.Socket);
  }
  WinsockAttempts(const WinsockAttempts&) = delete;
  WinsockAttempts& operator=(const WinsockAttempts&) = delete;

  Begun Begin(const Endpoint& to, std::size_t& attempt, AttemptFailure& failure) override {
    const FoundAddresses found = NumericAddressOf(to.Host, to.Port, IPPROTO_TCP, 0);
    if (!found) {
      failure = {ConnectEnd::NotKnown, {}};
      return Begun::Failed;
    }
    const SOCKET socket = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
      failure = AttemptFailureOf(WSAGetLastError());
      return Begun::Failed;
    }
    SetNonBlocking(socket);
    const int made = connect(socket, found->ai_addr, static_cast<int>(found->ai_addrlen));
    const int error = WSAGetLastError();
    if (made != 0 && error != WSAEWOULDBLOCK) {
      failure = AttemptFailureOf(error);
      closesocket(socket);
      return Begun::Failed;
    }
    attempt = Next++;
    Running[attempt] = {socket, TickCount()};
    return Begun::Running;
  }

  bool Wait(std::uint32_t ms, std::vector<Ended>& ended, AttemptFailure& failure) override {
    std::vector<WSAPOLLFD> watch;
    std::vector<std::size_t> watched;
    for (const auto& [attempt, running] : Running) {
      watch.push_back({running.Socket, POLLWRNORM, 0});
      watched.push_back(attempt);
    }
    if (watch.empty()) {
      IdleWait(ms);
      return true;
    }
    const int ready = WSAPoll(watch.data(), static_cast<ULONG>(watch.size()), static_cast<int>(ms));
    if (ready < 0) {
      failure = AttemptFailureOf(WSAGetLastError());
      return false;
    }
    for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
      if (watch[i].revents == 0) continue;
      int error = 0;
      int length = sizeof error;
      getsockopt(watch[i].fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      if ((watch[i].revents & POLLWRNORM) != 0 && error == 0) {
        ended.push_back({watched[i], true, {}});
        continue;
      }
      closesocket(watch[i].fd);
      Running.erase(watched[i]);
      ended.push_back({watched[i], false, AttemptFailureOf(error != 0 ? error : WSAECONNREFUSED)});
    }
    return true;
  }

  std::unique_ptr<NetConnection> Take(std::size_t attempt) override {
    const Attempt running = Running.at(attempt);
    Running.erase(attempt);
    return ConnectionOn(running.Socket, TickCount() - running.StartedAt);
  }

 private:
  struct Attempt {
    SOCKET Socket;
    std::uint32_t StartedAt;
  };
  std::map<std::size_t, Attempt> Running;
  std::size_t Next = 0;
};

// A caller's round trip is not measured when its connection is accepted: where the system does
// not tell what is acknowledged, the margin is that of a slow link.
constexpr std::uint32_t kCallerRoundTripMs = 300;

// The failure of a listen that ended with `error`.
ListenFailure ListenFailureOf(int error) {
  switch (error) {
    case WSAEADDRINUSE:
      return {ListenFailure::Kind::Taken, {}};
    case WSAEADDRNOTAVAIL:
      return {ListenFailure::Kind::NotThisMachine, {}};
    case WSAEACCES:
      return {ListenFailure::Kind::Failed,
              "the system refused the port (another program holds it, or it is reserved)"};
    default:
      return {ListenFailure::Kind::Failed, Words(error)};
  }
}

class WinsockListenSockets final : public ListenSockets {
 public:
  WinsockListenSockets() = default;
  ~WinsockListenSockets() override {
    for (const SOCKET socket : Sockets) closesocket(socket);
  }
  WinsockListenSockets(const WinsockListenSockets&) = delete;
  WinsockListenSockets& operator=(const WinsockListenSockets&) = delete;

  bool Listen(const std::string& host, unsigned port, ListenFailure& failure) override {
    const FoundAddresses found = AddressesToListenAt(host, port, IPPROTO_TCP, 0);
    if (!found) {
      failure = {ListenFailure::Kind::NotKnown, {}};
      return false;
    }
    const SOCKET socket = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
      failure = ListenFailureOf(WSAGetLastError());
      return false;
    }
    // No other program may bind the port beside this one (Windows lets SO_REUSEADDR take a
    // port another holds); every address is IPv6 and IPv4 on one socket.
    BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
    if (found->ai_family == AF_INET6) {
      DWORD off = 0;
      setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                 sizeof off);
    }
    SetNonBlocking(socket);
    if (bind(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ||
        listen(socket, SOMAXCONN) != 0) {
      failure = ListenFailureOf(WSAGetLastError());
      closesocket(socket);
      return false;
    }
    Sockets.push_back(socket);
    return true;
  }

  void Wait(const std::vector<std::size_t>& ports, const std::vector<NetConnection*>& watched,
            std::uint32_t ms) override {
    std::vector<WSAPOLLFD> watch;
    for (const std::size_t port : ports) watch.push_back({Sockets[port], POLLRDNORM, 0});
    for (NetConnection* connection : watched) {
      watch.push_back({DescriptorOf(connection), POLLRDNORM, 0});
    }
    // In slices, as every wait here, to look at a stop request.
    ms = std::min(ms, kLongestSliceMs);
    if (watch.empty()) {
      IdleWait(ms);
      return;
    }
    WSAPoll(watch.data(), static_cast<ULONG>(watch.size()), static_cast<int>(ms));
  }

  Accepted Accept(std::size_t port, AcceptedCall& call, std::string& words) override {
    sockaddr_storage peer{};
    int length = sizeof peer;
    const SOCKET socket = accept(Sockets[port], reinterpret_cast<sockaddr*>(&peer), &length);
    if (socket == INVALID_SOCKET) {
      const int error = WSAGetLastError();
      if (error != WSAEMFILE && error != WSAENOBUFS) return Accepted::None;
      words = Words(error);
      return Accepted::OutOfResources;
    }
    SetNonBlocking(socket);
    call.Connection = ConnectionOn(socket, kCallerRoundTripMs);
    call.From.Bytes = AddressBytesOf(peer);
    return Accepted::Call;
  }

 private:
  std::vector<SOCKET> Sockets;
};

}  // namespace

std::unique_ptr<ListenSockets> SystemListenSockets(std::string& words) {
  if (!StartWinsock()) {
    words = "Winsock could not be started";
    return nullptr;
  }
  return std::make_unique<WinsockListenSockets>();
}

std::unique_ptr<ConnectAttempts> SystemConnectAttempts(std::string& words) {
  if (!StartWinsock()) {
    words = "Winsock could not be started";
    return nullptr;
  }
  return std::make_unique<WinsockAttempts>();
}

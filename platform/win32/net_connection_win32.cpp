// TCP connections on Windows: Winsock in the program itself (ws2_32, no DLL of the program's
// own), a non-blocking socket, waits in slices that a stop request ends, the name looked up in
// a thread of its own, and the bytes in flight from SIO_TCP_INFO where the system tells them.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/net_connection.h"
#include "platform/stop_request.h"
#include "platform/win32_wide_text.h"

namespace {

// A wait on the socket returns this often to look at a stop request.
constexpr int kLongestSliceMs = 100;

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

// Waits for `events` on the socket up to `ms`, in slices that look at a stop request.
short WaitFor(SOCKET socket, short events, std::uint32_t ms) {
  const std::uint32_t start = TickCount();
  for (;;) {
    if (StopRequested()) return 0;
    const std::uint32_t used = TickCount() - start;
    if (used > ms) return 0;
    WSAPOLLFD wanted{socket, events, 0};
    const int slice = static_cast<int>(std::min<std::uint32_t>(ms - used + 1, kLongestSliceMs));
    const int ready = WSAPoll(&wanted, 1, slice);
    if (ready < 0) return POLLERR;
    if (ready > 0) return wanted.revents;
  }
}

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

class WinsockConnection final : public NetConnection {
 public:
  WinsockConnection(SOCKET socket, std::uint32_t roundTripMs)
      : Socket(socket), RoundTripMs(roundTripMs) {
    BOOL on = TRUE;
    setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A device server that has gone without a word: a probe after a second of quiet, then one
    // a second; Windows gives up after its own count of them.
    tcp_keepalive keepalive{1, 1000, 1000};
    DWORD returned = 0;
    WSAIoctl(Socket, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
             nullptr, nullptr);
  }
  ~WinsockConnection() override { closesocket(Socket); }
  WinsockConnection(const WinsockConnection&) = delete;
  WinsockConnection& operator=(const WinsockConnection&) = delete;

  bool Send(std::string_view bytes, std::string& reason) override {
    const std::uint32_t start = TickCount();
    while (!bytes.empty()) {
      const int sent = send(Socket, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        reason = Words(error);
        return false;
      }
      const std::uint32_t used = TickCount() - start;
      if (used > 3000 || (WaitFor(Socket, POLLWRNORM, 3000 - used) & POLLWRNORM) == 0) {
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
      const int got = recv(Socket, piece, sizeof piece, 0);
      if (got > 0) {
        into.append(piece, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) {
        reason = "the device server closed the connection";
        return false;
      }
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) return true;
      reason = Words(error);
      return false;
    }
    return true;
  }

  void WaitForBytes(std::uint32_t ms) override { WaitFor(Socket, POLLRDNORM, ms); }

  bool WaitUntilAcknowledged(std::uint32_t ms) override {
    const std::uint32_t start = TickCount();
    for (;;) {
      DWORD version = 0;
      TcpInfoV0 info{};
      DWORD returned = 0;
      if (WSAIoctl(Socket, kTcpInfoControl, &version, sizeof version, &info, sizeof info, &returned,
                   nullptr, nullptr) != 0) {
        // The system does not say (older Windows, Wine): a margin of two round trips as the
        // connection took them, and a little more, stands for the acknowledgement.
        IdleWait(std::min<std::uint32_t>(ms, 2 * RoundTripMs + 10));
        return true;
      }
      if (info.BytesInFlight == 0) return true;
      if (TickCount() - start > ms || StopRequested()) return false;
      IdleWait(1);
    }
  }

 private:
  SOCKET Socket;
  std::uint32_t RoundTripMs;
};

SOCKET ConnectOne(const addrinfo& to, std::uint32_t ms, std::string& reason) {
  const SOCKET socket = ::socket(to.ai_family, to.ai_socktype, to.ai_protocol);
  if (socket == INVALID_SOCKET) {
    reason = Words(WSAGetLastError());
    return INVALID_SOCKET;
  }
  u_long nonBlocking = 1;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  if (connect(socket, to.ai_addr, static_cast<int>(to.ai_addrlen)) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    reason = Words(WSAGetLastError());
    closesocket(socket);
    return INVALID_SOCKET;
  }
  const short seen = WaitFor(socket, POLLWRNORM, ms);
  int error = 0;
  int length = sizeof error;
  getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  if ((seen & POLLWRNORM) != 0 && error == 0) return socket;
  reason = StopRequested()         ? "stopped"
           : error != 0            ? Words(error)
           : (seen & POLLERR) != 0 ? Words(WSAECONNREFUSED)
                                   : "no answer";
  closesocket(socket);
  return INVALID_SOCKET;
}

}  // namespace

std::unique_ptr<NetConnection> ConnectTo(const NetworkAddress& address, std::uint32_t timeoutMs,
                                         std::string& reason) {
  if (!StartWinsock()) {
    reason = "Winsock could not be started";
    return nullptr;
  }
  const std::string within = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
  const std::uint32_t start = TickCount();
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = address.Host, port = std::to_string(address.Port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    const std::lock_guard<std::mutex> hold(lookup->Lock);
    lookup->Status = status;
    lookup->Found = found;
    lookup->Finished = true;
    lookup->Done.notify_all();
  }).detach();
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
    reason = lookup->Status == WSAHOST_NOT_FOUND || lookup->Status == WSANO_DATA
                 ? "the host " + address.Host + " is not known"
                 : "the host could not be looked up: " + Words(lookup->Status);
    return nullptr;
  }
  for (const addrinfo* to = lookup->Found; to != nullptr; to = to->ai_next) {
    const std::uint32_t used = TickCount() - start;
    const std::uint32_t connecting = TickCount();
    const SOCKET socket = ConnectOne(*to, used < timeoutMs ? timeoutMs - used : 1, reason);
    if (socket != INVALID_SOCKET) {
      return std::make_unique<WinsockConnection>(socket, TickCount() - connecting);
    }
    if (reason == "stopped") return nullptr;
  }
  if (reason == "no answer") reason = within;
  return nullptr;
}

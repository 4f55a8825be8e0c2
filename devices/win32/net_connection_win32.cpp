// TCP connections on Windows: Winsock in the program itself (ws2_32, no DLL of the program's
// own), non-blocking sockets, waits in slices that a stop request ends, the name looked up by
// the system's asynchronous lookup (GetAddrInfoExW) so that a slow name service can be given up
// on without a thread of the program's own, the addresses tried in the staggered order of
// platform/connect_plan.h, and the bytes in flight from SIO_TCP_INFO where the system tells them.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/connect_plan.h"
#include "devices/net_connection.h"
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

struct SocketAddress {
  sockaddr_storage Storage{};
  int Length = 0;
};

void Copied(const sockaddr* address, std::size_t length, std::vector<SocketAddress>& into) {
  if (address == nullptr || length > sizeof(sockaddr_storage)) return;
  SocketAddress copy;
  std::memcpy(&copy.Storage, address, length);
  copy.Length = static_cast<int>(length);
  into.push_back(copy);
}

// A numeric address as it is: no lookup, no thread.
bool NumericAddresses(const NetworkAddress& address, std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.Host.c_str(), std::to_string(address.Port).c_str(), &hints, &found) !=
      0) {
    return false;
  }
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    Copied(at->ai_addr, at->ai_addrlen, addresses);
  }
  freeaddrinfo(found);
  return true;
}

// The asynchronous lookup's cancel and result are looked up at run time: not every system that
// runs the program has them (the headers here do not declare them either).
using CancelFunction = int(WSAAPI*)(LPHANDLE);
using ResultFunction = int(WSAAPI*)(LPOVERLAPPED);

template <typename Function>
Function WinsockFunction(const char* name) {
  const HMODULE winsock = GetModuleHandleW(L"ws2_32.dll");
  return winsock == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(winsock, name)));
}

CancelFunction LookupCanceller() {
  static const CancelFunction cancel = WinsockFunction<CancelFunction>("GetAddrInfoExCancel");
  return cancel;
}

// The outcome of a lookup that has ended.
int LookupResult(OVERLAPPED& overlapped) {
  static const ResultFunction result =
      WinsockFunction<ResultFunction>("GetAddrInfoExOverlappedResult");
  return result != nullptr ? result(&overlapped) : static_cast<int>(overlapped.Internal);
}

// An asynchronous lookup with the records it works on: they must outlive it.
struct NameLookup {
  std::wstring Host;
  std::wstring Port;
  ADDRINFOEXW Hints{};
  ADDRINFOEXW* Found = nullptr;
  OVERLAPPED Overlapped{};
  HANDLE Cancel = nullptr;
  ~NameLookup() {
    if (Found != nullptr) FreeAddrInfoExW(Found);
    if (Overlapped.hEvent != nullptr) CloseHandle(Overlapped.hEvent);
  }
  bool Ended() const { return WaitForSingleObject(Overlapped.hEvent, 0) == WAIT_OBJECT_0; }
};

// Lookups given up on while the system was still at them: kept until they end, then freed by
// a later lookup.
std::mutex AbandonedLock;
std::vector<std::unique_ptr<NameLookup>> Abandoned;

void FreeEndedLookups() {
  const std::lock_guard<std::mutex> hold(AbandonedLock);
  std::erase_if(Abandoned,
                [](const std::unique_ptr<NameLookup>& lookup) { return lookup->Ended(); });
}

void GiveUp(std::unique_ptr<NameLookup> lookup) {
  if (const CancelFunction cancel = LookupCanceller(); cancel != nullptr) cancel(&lookup->Cancel);
  if (lookup->Ended()) return;
  const std::lock_guard<std::mutex> hold(AbandonedLock);
  Abandoned.push_back(std::move(lookup));
}

std::string LookupFailure(const NetworkAddress& address, int status) {
  return status == WSAHOST_NOT_FOUND || status == WSANO_DATA
             ? "the host " + address.Host + " is not known"
             : "the host could not be looked up: " + Words(status);
}

// A lookup on the calling thread, where the system has no asynchronous one: bounded by the
// system's own time-outs, not by the connect's.
std::vector<SocketAddress> LookedUpInPlace(const NetworkAddress& address, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int status =
      getaddrinfo(address.Host.c_str(), std::to_string(address.Port).c_str(), &hints, &found);
  std::vector<SocketAddress> addresses;
  if (status != 0) {
    reason = LookupFailure(address, status);
    return addresses;
  }
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    Copied(at->ai_addr, at->ai_addrlen, addresses);
  }
  freeaddrinfo(found);
  return addresses;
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
  lookup->Host = WideFromUtf8(address.Host);
  lookup->Port = std::to_wstring(address.Port);
  lookup->Hints.ai_family = AF_UNSPEC;
  lookup->Hints.ai_socktype = SOCK_STREAM;
  lookup->Hints.ai_protocol = IPPROTO_TCP;
  lookup->Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (lookup->Overlapped.hEvent == nullptr) {
    reason = "the name " + address.Host + " was not looked up: " + Words(GetLastError());
    return addresses;
  }
  const int begun =
      GetAddrInfoExW(lookup->Host.c_str(), lookup->Port.c_str(), NS_ALL, nullptr, &lookup->Hints,
                     &lookup->Found, nullptr, &lookup->Overlapped, nullptr, &lookup->Cancel);
  if (begun != WSA_IO_PENDING && begun != NO_ERROR) {
    // No asynchronous lookup here (older systems refuse the overlapped record).
    if (begun == WSAEINVAL || begun == WSAVERNOTSUPPORTED || begun == WSAEOPNOTSUPP) {
      return LookedUpInPlace(address, reason);
    }
    reason = LookupFailure(address, begun);
    return addresses;
  }
  for (;;) {
    if (begun == NO_ERROR || lookup->Ended()) break;
    const std::uint32_t used = TickCount() - start;
    if (StopRequested() || used > timeoutMs) {
      reason = StopRequested() ? "stopped"
                               : "the name " + address.Host + " was not looked up: " + within;
      GiveUp(std::move(lookup));
      return addresses;
    }
    WaitForSingleObject(lookup->Overlapped.hEvent,
                        std::min<DWORD>(timeoutMs - used + 1, kLongestSliceMs));
  }
  const int status = begun == NO_ERROR ? NO_ERROR : LookupResult(lookup->Overlapped);
  if (status != NO_ERROR) {
    reason = LookupFailure(address, status);
    return addresses;
  }
  // The headers here name the next record's type with another spelling than the record's.
  for (const ADDRINFOEXW* at = lookup->Found; at != nullptr;
       at = reinterpret_cast<const ADDRINFOEXW*>(at->ai_next)) {
    Copied(at->ai_addr, at->ai_addrlen, addresses);
  }
  if (addresses.empty()) reason = "the host " + address.Host + " has no address";
  return addresses;
}

// A connect begun on a non-blocking socket: the socket, or INVALID_SOCKET with the reason when
// it failed at once.
SOCKET BeginConnect(const SocketAddress& to, std::string& reason) {
  const SOCKET socket = ::socket(to.Storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    reason = Words(WSAGetLastError());
    return INVALID_SOCKET;
  }
  u_long nonBlocking = 1;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&to.Storage), to.Length) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    reason = Words(WSAGetLastError());
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

struct Attempt {
  SOCKET Socket;
  std::uint32_t StartedAt;
};

void CloseAll(std::vector<Attempt>& attempts) {
  for (const Attempt& attempt : attempts) {
    if (attempt.Socket != INVALID_SOCKET) closesocket(attempt.Socket);
  }
  attempts.clear();
}

// The first of `addresses` to answer, within `timeoutMs` of `start`, the attempts staggered.
std::unique_ptr<NetConnection> ConnectToFirstThatAnswers(
    const std::vector<SocketAddress>& addresses, std::uint32_t timeoutMs, std::uint32_t start,
    std::string& reason) {
  std::vector<bool> isIpv6;
  for (const SocketAddress& address : addresses) {
    isIpv6.push_back(address.Storage.ss_family == AF_INET6);
  }
  const std::vector<std::size_t> order = InterleavedByFamily(isIpv6);
  AttemptSchedule schedule(order.size(), timeoutMs, start);
  std::vector<Attempt> running;
  reason = "no address to connect to";
  for (;;) {
    if (StopRequested()) {
      CloseAll(running);
      reason = "stopped";
      return nullptr;
    }
    const std::uint32_t now = TickCount();
    while (schedule.NextIsDue(now)) {
      const SOCKET socket = BeginConnect(addresses[order[schedule.Start(now)]], reason);
      if (socket == INVALID_SOCKET) {
        schedule.Failed();
      } else {
        running.push_back({socket, now});
      }
    }
    if (schedule.Exhausted()) return nullptr;
    if (schedule.Over(now)) {
      CloseAll(running);
      reason = "no answer";
      return nullptr;
    }
    std::vector<WSAPOLLFD> watch;
    for (const Attempt& attempt : running) watch.push_back({attempt.Socket, POLLWRNORM, 0});
    const int ready =
        watch.empty() ? 0
                      : WSAPoll(watch.data(), static_cast<ULONG>(watch.size()),
                                static_cast<int>(std::min(schedule.WaitMs(now), kLongestSliceMs)));
    if (watch.empty()) IdleWait(std::min(schedule.WaitMs(now), kLongestSliceMs));
    if (ready < 0) {
      reason = Words(WSAGetLastError());
      CloseAll(running);
      return nullptr;
    }
    for (std::size_t i = 0; ready > 0 && i < running.size(); ++i) {
      if (watch[i].revents == 0) continue;
      int error = 0;
      int length = sizeof error;
      getsockopt(running[i].Socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      if ((watch[i].revents & POLLWRNORM) != 0 && error == 0) {
        const Attempt winner = running[i];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        CloseAll(running);
        return std::make_unique<WinsockConnection>(winner.Socket, TickCount() - winner.StartedAt);
      }
      reason = Words(error != 0 ? error : WSAECONNREFUSED);
      closesocket(running[i].Socket);
      running[i].Socket = INVALID_SOCKET;
      schedule.Failed();
    }
    std::erase_if(running, [](const Attempt& attempt) { return attempt.Socket == INVALID_SOCKET; });
  }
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
  const std::vector<SocketAddress> addresses =
      AddressesOf(address, timeoutMs, start, within, reason);
  if (addresses.empty()) return nullptr;
  std::unique_ptr<NetConnection> connection =
      ConnectToFirstThatAnswers(addresses, timeoutMs, start, reason);
  if (!connection && reason == "no answer") reason = within;
  return connection;
}

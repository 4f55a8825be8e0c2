// The lookups on Windows: GetAddrInfoExW for all the names at once, each with an event to wait
// on (Windows 8 and later) and the system's own time limit, waited for in slices on the tick
// counter, and cancelled when they are given up on. A lookup that ends neither way keeps its
// request, where the system may still write its answer (a few dozen bytes for each such name,
// left to the end).
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>

#include "platform/clock.h"
#include "platform/stop_request.h"
#include "platform/win32_wide_text.h"
#include "ports/address_lookup.h"
#include "ports/network_address.h"

namespace {

constexpr std::uint32_t kLongestSliceMs = 100;
// How long a cancelled lookup may take to say it has ended.
constexpr DWORD kCancelMs = 1000;

// Not in every SDK's headers; in ws2_32 since Windows 8.
using OverlappedResultFunction = INT(WSAAPI*)(LPOVERLAPPED);
using CancelFunction = INT(WSAAPI*)(LPHANDLE);

template <typename Function>
Function Ws2Function(const char* name) {
  const HMODULE ws2 = GetModuleHandleW(L"ws2_32.dll");
  if (ws2 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(ws2, name)));
}

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

struct Request {
  OVERLAPPED Overlapped{};
  ADDRINFOEXW* Found = nullptr;
  HANDLE Lookup = nullptr;
  ~Request() {
    if (Found != nullptr) FreeAddrInfoExW(Found);
    if (Overlapped.hEvent != nullptr) CloseHandle(Overlapped.hEvent);
  }
};

std::vector<std::string> AddressesOf(const ADDRINFOEXW* found) {
  std::vector<std::string> addresses;
  // MinGW's header gives ai_next a type of another spelling (addrinfoexW, not addrinfoExW).
  for (const ADDRINFOEXW* at = found; at != nullptr;
       at = reinterpret_cast<const ADDRINFOEXW*>(at->ai_next)) {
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

// A request started, or nullptr when the system took none (too old a Windows, no event).
Request* Start(const std::string& host, std::uint32_t ms) {
  auto* request = new Request;
  request->Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request->Overlapped.hEvent == nullptr) {
    delete request;
    return nullptr;
  }
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  const std::wstring name = WideFromUtf8(host);
  if (GetAddrInfoExW(name.c_str(), nullptr, NS_ALL, nullptr, &hints, &request->Found, &limit,
                     &request->Overlapped, nullptr, &request->Lookup) != WSA_IO_PENDING) {
    delete request;
    return nullptr;
  }
  return request;
}

}  // namespace

std::vector<std::optional<std::vector<std::string>>> LookUpAddresses(
    const std::vector<std::string>& hosts, std::uint32_t ms) {
  static const auto overlappedResult =
      Ws2Function<OverlappedResultFunction>("GetAddrInfoExOverlappedResult");
  static const auto cancel = Ws2Function<CancelFunction>("GetAddrInfoExCancel");
  std::vector<std::optional<std::vector<std::string>>> found(hosts.size());
  if (overlappedResult == nullptr || !StartWinsock()) return found;
  std::vector<Request*> pending;
  for (const std::string& host : hosts) pending.push_back(Start(host, ms));
  const std::uint32_t start = TickCount();
  for (;;) {
    std::vector<HANDLE> events;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (pending[i] == nullptr) continue;
      if (WaitForSingleObject(pending[i]->Overlapped.hEvent, 0) != WAIT_OBJECT_0) {
        if (events.size() < MAXIMUM_WAIT_OBJECTS) events.push_back(pending[i]->Overlapped.hEvent);
        continue;
      }
      if (overlappedResult(&pending[i]->Overlapped) == NO_ERROR) {
        found[i] = AddressesOf(pending[i]->Found);
        if (found[i]->empty()) found[i].reset();
      }
      delete pending[i];
      pending[i] = nullptr;
    }
    const std::uint32_t waited = TickCount() - start;
    if (events.empty() || waited >= ms || StopRequested()) break;
    const DWORD slice = std::min(ms - waited, kLongestSliceMs);
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, slice);
  }
  // The rest cancelled, all at once; one that the system still holds a second later stays.
  for (Request* request : pending) {
    if (request != nullptr && cancel != nullptr) cancel(&request->Lookup);
  }
  const std::uint32_t cancelled = TickCount();
  for (Request*& request : pending) {
    if (request == nullptr) continue;
    const std::uint32_t waited = TickCount() - cancelled;
    const DWORD left = waited >= kCancelMs ? 0 : kCancelMs - waited;
    if (WaitForSingleObject(request->Overlapped.hEvent, left) == WAIT_OBJECT_0) delete request;
  }
  return found;
}

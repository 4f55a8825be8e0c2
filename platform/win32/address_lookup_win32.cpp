// The lookup on Windows: GetAddrInfoExW with an event to wait on (Windows 8 and later) and the
// system's own time limit, waited for in slices on the tick counter, and cancelled when it is
// given up on. A lookup that ends neither way keeps its request, where the system may still
// write its answer (a few dozen bytes for each such name, left to the end).
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>

#include "platform/address_lookup.h"
#include "platform/clock.h"
#include "platform/network_address.h"
#include "platform/stop_request.h"
#include "platform/win32_wide_text.h"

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
  for (const ADDRINFOEXW* at = found; at != nullptr; at = at->ai_next) {
    if (at->ai_family == AF_INET) {
      const auto* in4 = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
      addresses.push_back(
          CanonicalAddressText(reinterpret_cast<const std::uint8_t*>(&in4->sin_addr), 4));
    } else if (at->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
      std::string text =
          CanonicalAddressText(reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr), 16);
      if (in6->sin6_scope_id != 0) text += "%" + std::to_string(in6->sin6_scope_id);
      addresses.push_back(text);
    }
  }
  return addresses;
}

// Waits for the lookup up to `ms` in slices that look at a stop request; true once it ended.
bool WaitForLookup(const Request& request, std::uint32_t ms) {
  const std::uint32_t start = TickCount();
  for (;;) {
    const std::uint32_t waited = TickCount() - start;
    if (waited >= ms || StopRequested()) return false;
    const DWORD slice = std::min(ms - waited, kLongestSliceMs);
    if (WaitForSingleObject(request.Overlapped.hEvent, slice) == WAIT_OBJECT_0) return true;
  }
}

}  // namespace

std::optional<std::vector<std::string>> LookUpAddresses(const std::string& host, std::uint32_t ms) {
  static const auto overlappedResult =
      Ws2Function<OverlappedResultFunction>("GetAddrInfoExOverlappedResult");
  static const auto cancel = Ws2Function<CancelFunction>("GetAddrInfoExCancel");
  if (overlappedResult == nullptr || !StartWinsock()) return std::nullopt;
  auto* request = new Request;
  request->Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request->Overlapped.hEvent == nullptr) {
    delete request;
    return std::nullopt;
  }
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  const std::wstring name = WideFromUtf8(host);
  const int status = GetAddrInfoExW(name.c_str(), nullptr, NS_ALL, nullptr, &hints, &request->Found,
                                    &limit, &request->Overlapped, nullptr, &request->Lookup);
  bool ended = status != WSA_IO_PENDING;
  int result = status;
  if (!ended && WaitForLookup(*request, ms)) {
    ended = true;
    result = overlappedResult(&request->Overlapped);
  }
  if (!ended && cancel != nullptr && cancel(&request->Lookup) == NO_ERROR &&
      WaitForSingleObject(request->Overlapped.hEvent, kCancelMs) == WAIT_OBJECT_0) {
    ended = true;
    result = WSA_E_CANCELLED;
  }
  if (!ended) return std::nullopt;  // the request stays: see above
  std::optional<std::vector<std::string>> addresses;
  if (result == NO_ERROR) addresses = AddressesOf(request->Found);
  delete request;
  if (addresses && addresses->empty()) return std::nullopt;
  return addresses;
}

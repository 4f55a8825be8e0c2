// The lookups on Windows: GetAddrInfoExW for all the names at once, each with an event to wait
// on (Windows 8 and later) and the system's own time limit, waited for in slices on the tick
// counter, and cancelled when they are given up on. A lookup that ends neither way keeps its
// request, where the system may still write its answer, until a later lookup finds it ended.
// Where the system has no asynchronous lookup (it refuses the overlapped record), a name is
// looked up in place, bounded by the system's own time-outs.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/win32_wide_text.h"
#include "ports/address_lookup.h"
#include "ports/bsd_addresses.h"
#include "ports/lookups_under_way.h"

namespace {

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

// The system's words for a lookup's error.
std::string SystemWords(int error) {
  wchar_t text[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(error), 0, text, 512, nullptr);
  std::string words = length > 0 ? Utf8FromWide(std::wstring(text, length))
                                 : "socket error " + std::to_string(error);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words;
}

// The outcome of a lookup that has ended: its own result where the system says it, else the
// status the overlapped record holds.
int LookupResult(OVERLAPPED& overlapped) {
  static const auto result = Ws2Function<OverlappedResultFunction>("GetAddrInfoExOverlappedResult");
  return result != nullptr ? result(&overlapped) : static_cast<int>(overlapped.Internal);
}

struct Request {
  OVERLAPPED Overlapped{};
  ADDRINFOEXW* Found = nullptr;
  HANDLE Lookup = nullptr;
  ~Request() {
    if (Found != nullptr) FreeAddrInfoExW(Found);
    if (Overlapped.hEvent != nullptr) CloseHandle(Overlapped.hEvent);
  }
  bool Ended() const { return WaitForSingleObject(Overlapped.hEvent, 0) == WAIT_OBJECT_0; }
};

// Lookups given up on while the system was still at them.
std::mutex AbandonedLock;
std::vector<std::unique_ptr<Request>> Abandoned;

void FreeEndedLookups() {
  const std::lock_guard<std::mutex> hold(AbandonedLock);
  std::erase_if(Abandoned,
                [](const std::unique_ptr<Request>& request) { return request->Ended(); });
}

void GiveUp(std::unique_ptr<Request> request) {
  static const auto cancel = Ws2Function<CancelFunction>("GetAddrInfoExCancel");
  if (cancel != nullptr) cancel(&request->Lookup);
  if (request->Ended()) return;
  const std::lock_guard<std::mutex> hold(AbandonedLock);
  Abandoned.push_back(std::move(request));
}

HostAddresses Failure(int status) {
  HostAddresses answer;
  if (status == WSAHOST_NOT_FOUND || status == WSANO_DATA) {
    answer.What = HostAddresses::End::NotKnown;
  } else {
    answer.What = HostAddresses::End::Failed;
    answer.SystemWords = SystemWords(status);
  }
  return answer;
}

// The addresses a lookup found.
HostAddresses AnswerOf(const ADDRINFOEXW* found) {
  std::vector<std::string> addresses;
  // MinGW's header gives ai_next a type of another spelling (addrinfoexW, not addrinfoExW).
  for (const ADDRINFOEXW* at = found; at != nullptr;
       at = reinterpret_cast<const ADDRINFOEXW*>(at->ai_next)) {
    AddAddressText(at->ai_addr, addresses);
  }
  return AddressesFound(std::move(addresses));
}

// The answer of a request that has ended.
HostAddresses Answer(Request& request) {
  const int status = LookupResult(request.Overlapped);
  return status == NO_ERROR ? AnswerOf(request.Found) : Failure(status);
}

// A lookup on the calling thread, where the system has no asynchronous one.
HostAddresses LookedUpInPlace(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) return Failure(status);
  HostAddresses answer = AddressesFound(AddressTextsOf(found));
  freeaddrinfo(found);
  return answer;
}

// A request started, or nullptr with `answer` when the system took none.
std::unique_ptr<Request> Start(const std::string& host, std::uint32_t ms, HostAddresses& answer) {
  auto request = std::make_unique<Request>();
  request->Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request->Overlapped.hEvent == nullptr) {
    answer.What = HostAddresses::End::NotStarted;
    answer.SystemWords = SystemWords(static_cast<int>(GetLastError()));
    return nullptr;
  }
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_ADDRCONFIG;
  // The system's own limit a second past the caller's: the caller's ends the lookup first, and
  // the system's holds should a cancel not.
  const std::uint32_t systemMs = ms + 1000;
  timeval limit{static_cast<long>(systemMs / 1000), static_cast<long>(systemMs % 1000) * 1000};
  const std::wstring name = WideFromUtf8(host);
  const int begun = GetAddrInfoExW(name.c_str(), nullptr, NS_ALL, nullptr, &hints, &request->Found,
                                   &limit, &request->Overlapped, nullptr, &request->Lookup);
  if (begun == WSA_IO_PENDING) return request;
  if (begun == NO_ERROR) {
    answer = AnswerOf(request->Found);
    return nullptr;
  }
  // No asynchronous lookup here (older systems refuse the overlapped record).
  if (begun == WSAEINVAL || begun == WSAVERNOTSUPPORTED || begun == WSAEOPNOTSUPP) {
    answer = LookedUpInPlace(host);
    return nullptr;
  }
  answer = Failure(begun);
  return nullptr;
}

// The requests the system took, each with its event, waited for in slices of the tick counter.
class WindowsLookups final : public LookupsUnderWay {
 public:
  explicit WindowsLookups(std::vector<std::unique_ptr<Request>>& pending) : Pending(pending) {}

  bool Ended(std::size_t i) override { return Pending[i]->Ended(); }
  HostAddresses Answer(std::size_t i) override {
    const HostAddresses answer = ::Answer(*Pending[i]);
    Pending[i].reset();
    return answer;
  }
  void WaitForAny(const std::vector<std::size_t>& waiting, std::uint32_t ms) override {
    std::vector<HANDLE> events;
    for (const std::size_t i : waiting) {
      if (events.size() < MAXIMUM_WAIT_OBJECTS) events.push_back(Pending[i]->Overlapped.hEvent);
    }
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, ms);
  }
  void GiveUp(std::size_t i) override { ::GiveUp(std::move(Pending[i])); }

 private:
  std::vector<std::unique_ptr<Request>>& Pending;
};

}  // namespace

std::vector<HostAddresses> LookUpAddresses(const std::vector<std::string>& hosts,
                                           std::uint32_t ms) {
  std::vector<HostAddresses> found(hosts.size());
  if (!StartWinsock()) {
    for (HostAddresses& answer : found) {
      answer.What = HostAddresses::End::NotStarted;
      answer.SystemWords = "Winsock could not be started";
    }
    return found;
  }
  FreeEndedLookups();
  std::vector<std::unique_ptr<Request>> pending;
  std::vector<bool> underWay;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    pending.push_back(Start(hosts[i], ms, found[i]));
    underWay.push_back(pending.back() != nullptr);
  }
  WindowsLookups lookups(pending);
  AwaitLookups(lookups, underWay, found, ms);
  return found;
}

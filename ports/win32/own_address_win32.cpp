// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "ports/own_address.h"

namespace {

bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

bool IsAddressOfThisMachine(const std::string& address) {
  if (!WinsockStarted()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), "0", &hints, &found) != 0 || found == nullptr) return false;
  bool own = false;
  const SOCKET s = socket(found->ai_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    // Port 0: no port is taken, and only an address of this machine's can be bound.
    own = bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    closesocket(s);
  }
  freeaddrinfo(found);
  return own;
}

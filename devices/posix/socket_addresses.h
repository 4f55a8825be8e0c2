// The addresses a connection may be made to, inside the POSIX layer: what a lookup found, or
// numeric addresses a caller gives, tried in the staggered order of platform/connect_plan.h.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/net_connection.h"

struct SocketAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
};

// The first of `addresses` to answer, within `timeoutMs` of `start` in all, the attempts
// staggered; nullptr with the reason when none answers or a stop is requested ("stopped").
// A limit that passes leaves the reason "no answer".
std::unique_ptr<NetConnection> ConnectToFirstThatAnswers(
    const std::vector<SocketAddress>& addresses, std::uint32_t timeoutMs, std::uint32_t start,
    std::string& reason);

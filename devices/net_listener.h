// Listening TCP ports for loggers whose routers call in: bound once, before anything is
// captured; the connections that come accepted without blocking, each with the caller's
// address; one wait on every port and on the callers not yet identified, so that one thread
// serves any number of callers. Written once (net_listen.cpp) over what each system's sockets
// give (listen_sockets.h: posix/, win32/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/net_connection.h"

struct ListenAt {
  std::string Host;  // empty: every address, IPv6 and IPv4
  unsigned Port = 0;
  std::string Text;  // as written, for the messages
};

struct CallerAddress {
  std::vector<std::uint8_t> Bytes;  // 4 or 16, an IPv4 caller of an IPv6 socket mapped
  std::string Text;                 // as people read it
};

struct AcceptedCall {
  std::unique_ptr<NetConnection> Connection;
  CallerAddress From;
};

class ListeningPorts {
 public:
  virtual ~ListeningPorts() = default;
  // Waits up to `ms` until a port has a connection waiting, one of `watched` (connections this
  // gave) has bytes or ended, or a stop is requested.
  virtual void Wait(const std::vector<NetConnection*>& watched, std::uint32_t ms) = 0;
  // A connection waiting at port `port` (in the order bound), without waiting; none when none
  // waits. `failed` is set with the system's words when accepting failed (out of descriptors):
  // the port is then left alone for a moment rather than asked again at once.
  virtual std::unique_ptr<AcceptedCall> Accept(std::size_t port, std::string& failed) = 0;
};

// Binds and listens at every one of `ports`; nullptr with what was refused, naming the port
// ("the port 80 is below 1024: ..."), when one cannot be had.
std::unique_ptr<ListeningPorts> ListenAtPorts(const std::vector<ListenAt>& ports,
                                              std::string& refused);

// What listening at ports (net_listen.cpp) needs of a system's sockets, and all it needs: a
// socket listening at one address, a wait on those sockets and on the callers' connections that
// a stop request ends, and a connection accepted without waiting. The POSIX and Winsock halves
// each give one; what is refused is worded, and a port out of descriptors paused, once for both.
// A test gives a scripted one, so that the pause is tested in simulated time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/net_connection.h"
#include "devices/net_listener.h"

// Why the system would not listen at an address.
struct ListenFailure {
  enum class Kind {
    NotKnown,        // the system's resolver gave no address for the host
    Taken,           // another program listens there
    NotThisMachine,  // the address is none of this machine's
    Failed,          // otherwise: Words says why, as the system has it
  };
  Kind What = Kind::Failed;
  std::string Words;
};

class ListenSockets {
 public:
  enum class Accepted {
    Call,            // a connection, with the caller's address in network order
    None,            // nothing waits (or the caller gave up before it was accepted)
    OutOfResources,  // the system could not give it a descriptor now: words say why
  };

  // Every socket listening is closed with it.
  virtual ~ListenSockets() = default;
  // Listens at the first address the system finds for `host` (empty: every address, IPv6 and
  // IPv4 on one socket) and `port`; the socket is the next port, counted from 0 in that order.
  virtual bool Listen(const std::string& host, unsigned port, ListenFailure& failure) = 0;
  // Waits up to `ms` until one of `ports` has a connection waiting, one of `watched` (connections
  // this gave) has bytes or ended, or a stop is requested.
  virtual void Wait(const std::vector<std::size_t>& ports,
                    const std::vector<NetConnection*>& watched, std::uint32_t ms) = 0;
  // The connection waiting at `port`, without waiting: `call` gets it and the Bytes of its
  // caller's address (net_listen.cpp writes their text).
  virtual Accepted Accept(std::size_t port, AcceptedCall& call, std::string& words) = 0;
};

// The system's sockets; nullptr with why when it has none to give (Winsock did not start).
std::unique_ptr<ListenSockets> SystemListenSockets(std::string& words);

// ListenAtPorts over `sockets` (net_listen.cpp).
std::unique_ptr<ListeningPorts> ListenAtPortsOver(std::unique_ptr<ListenSockets> sockets,
                                                  const std::vector<ListenAt>& ports,
                                                  std::string& refused);

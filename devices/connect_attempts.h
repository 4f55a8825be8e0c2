// What the staggered connect (net_connect.cpp) needs of a system's sockets, and all it needs:
// attempts begun on non-blocking sockets, a wait for them that a stop request ends, and the
// connection of the one that answered. The POSIX and Winsock halves each give one; a test gives
// a scripted one, so that the connect's timing is tested in simulated time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/net_connection.h"

// One address to try: a numeric host (127.0.0.1, ::1, fe80::1%eth0) and its port.
struct Endpoint {
  std::string Host;
  unsigned Port = 0;
};

// Why an attempt, or the wait for attempts, failed: Refused, NoAnswer (the system's own time-out),
// NotKnown (a numeric host the system does not take; the connect words it) or Failed, with the
// system's words.
struct AttemptFailure {
  ConnectEnd End = ConnectEnd::Failed;
  std::string Words;
};

class ConnectAttempts {
 public:
  enum class Begun { Failed, Running, Connected };
  struct Ended {
    std::size_t Attempt = 0;
    bool Connected = false;
    AttemptFailure Failure;  // when it did not connect
  };

  // Every attempt still held is closed with it.
  virtual ~ConnectAttempts() = default;
  // Begins an attempt to connect to `to`, named `attempt` from now on; it may connect at once.
  virtual Begun Begin(const Endpoint& to, std::size_t& attempt, AttemptFailure& failure) = 0;
  // Waits up to `ms` for running attempts to end, or for a stop request: the attempts that ended
  // go into `ended` (one that failed is closed). False with `failure` when the wait failed.
  virtual bool Wait(std::uint32_t ms, std::vector<Ended>& ended, AttemptFailure& failure) = 0;
  // The connection that an attempt which connected made; the attempt is no longer held.
  virtual std::unique_ptr<NetConnection> Take(std::size_t attempt) = 0;
};

// The system's sockets; nullptr with why when it has none to give (Winsock did not start).
std::unique_ptr<ConnectAttempts> SystemConnectAttempts(std::string& words);

// The staggered connect to the first of `endpoints` that answers, within `limitMs` of `start`
// in all (net_connect.cpp).
ConnectResult ConnectToFirstThatAnswers(ConnectAttempts& attempts,
                                        const std::vector<Endpoint>& endpoints,
                                        std::uint32_t limitMs, std::uint32_t start);

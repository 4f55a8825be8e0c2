// A TCP connection to a device server, as the network devices behind a communications handle
// use it: bytes sent and received without blocking the program for long, waits that a stop
// request ends, and whether the other end has acknowledged what was sent. The connect is written
// once (net_connect.cpp) over what each system gives (posix/, win32/); tests put in a scripted
// connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ports/network_address.h"

// The most one Receive takes from the connection.
inline constexpr std::size_t kMostPerReceive = 64 * 1024;

class NetConnection {
 public:
  virtual ~NetConnection() = default;
  // Sends every byte; false with the reason when the connection has failed.
  virtual bool Send(std::string_view bytes, std::string& reason) = 0;
  // Appends what has arrived (up to kMostPerReceive), without waiting. False with the reason once
  // the other end has closed or reset the connection (what came before is appended all the same).
  virtual bool Receive(std::string& into, std::string& reason) = 0;
  // Waits until bytes arrive, the connection ends, a stop is requested or `ms` pass.
  virtual void WaitForBytes(std::uint32_t ms) = 0;
  // Waits until the other end has acknowledged every byte sent, up to `ms`: true when it has,
  // false when it did not within `ms`. Where the system does not tell, it waits a margin of a
  // round trip and says true.
  virtual bool WaitUntilAcknowledged(std::uint32_t ms) = 0;
  // False once an acknowledgement was only the margin of a system that does not tell: its
  // moment says nothing of when the other end had the bytes.
  virtual bool TellsAcknowledgements() const { return true; }
};

// How a connect ended. The words for people come with it (ConnectResult::Words).
enum class ConnectEnd {
  Connected,
  Stopped,      // a stop was requested
  NoAnswer,     // nothing answered within the limit
  NotKnown,     // the name service knows no such host
  NoAddress,    // the host has no address (or there was none to try)
  NotLookedUp,  // the name service could not be asked, or did not answer in time
  Refused,      // nothing listens at the address
  Failed,       // the system refused the attempt otherwise (no route, ...)
};

struct ConnectResult {
  std::unique_ptr<NetConnection> Connection;  // when Connected
  ConnectEnd End = ConnectEnd::Failed;
  std::string Words;  // why it failed, for people ("connection refused (nothing listens there)")
};

// Connects to every address the host's name gives (IPv6 and IPv4) in turn until one answers,
// within `limitMs` in all, or until a stop is requested. Small writes leave at once
// (TCP_NODELAY); a peer that stops answering is found by keepalive within seconds.
ConnectResult ConnectTo(const NetworkAddress& address, std::uint32_t limitMs);

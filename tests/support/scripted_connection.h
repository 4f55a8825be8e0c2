// A TCP connection to a device server in simulated time. Each piece the client sends reaches
// the server a chosen delay later (the link's delay up, per piece), where a script answers it;
// what the server sends reaches the client after the delay down, in order as TCP keeps it, and
// the client's acknowledgement comes back after the delay down as well. The server may close,
// reset or stop acknowledging at a chosen tick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/net_connection.h"
#include "tests/support/fake_clock.h"

class ScriptedServer {
 public:
  struct Piece {
    std::uint32_t At;  // the tick the bytes reached the server
    std::string Bytes;
  };

  explicit ScriptedServer(FakeClock& clock) : Clock(clock) {}

  // The server sends `bytes` at tick `at`: they reach the client after the delay down.
  void SendAt(std::uint32_t at, std::string_view bytes) {
    for (const char c : bytes) {
      // TCP hands over in order: no byte overtakes the one before.
      LastArrival = std::max(LastArrival, at + DelayDown());
      Arrivals.push_back({LastArrival, static_cast<unsigned char>(c)});
    }
  }
  void SendNow(std::string_view bytes) { SendAt(Clock.Tick, bytes); }

  // The server ends the connection at `tick`; bytes it sent before still arrive first.
  void CloseAt(std::uint32_t tick, std::string reason = "the device server closed the connection") {
    ClosedAt = std::max(tick + DelayDown(), LastArrival);
    CloseReason = std::move(reason);
  }
  // Something on the way (a tunnel, a proxy) acknowledges each piece as it is sent, whenever
  // it reaches the server.
  bool AcknowledgedOnTheWay = false;
  // From `tick` on, nothing the client sends is acknowledged.
  void StopAcknowledgingAt(std::uint32_t tick) { SilentFrom = tick; }
  // From `tick` on, the server reads nothing: a send fails as the system's does when the
  // server's window stays full, and every send after it as on a connection the system ended.
  void StopReadingAt(std::uint32_t tick) { DeafFrom = tick; }

  // The link's one-way delays; a test may make them vary from piece to piece.
  std::function<std::uint32_t()> DelayUp = [] { return 0u; };
  std::function<std::uint32_t()> DelayDown = [] { return 0u; };
  // The server's script: called with each piece the client sent, at the tick it arrived.
  std::function<void(const Piece&)> OnPiece;

  std::vector<Piece> Received;
  std::string ReceivedText() const {
    std::string text;
    for (const Piece& piece : Received) text += piece.Bytes;
    return text;
  }

  FakeClock& Clock;

 private:
  friend class ScriptedConnection;
  struct Arrival {
    std::uint32_t At;
    unsigned char Byte;
  };
  std::deque<Arrival> Arrivals;
  std::uint32_t LastArrival = 0;
  std::uint32_t LastUpArrival = 0;
  std::optional<std::uint32_t> ClosedAt;
  std::string CloseReason;
  std::optional<std::uint32_t> SilentFrom;
  std::optional<std::uint32_t> DeafFrom;
  bool SendFailed = false;
  std::uint32_t AcknowledgedAt = 0;
  std::uint64_t Handed = 0;
};

class ScriptedConnection final : public NetConnection {
 public:
  explicit ScriptedConnection(ScriptedServer& server) : Server(server) {}

  bool Send(std::string_view bytes, std::string& reason) override {
    if (IsClosed()) {
      reason = Server.CloseReason;
      return false;
    }
    if (Server.DeafFrom && Server.Clock.Tick >= *Server.DeafFrom) {
      reason = Server.SendFailed
                   ? "the device server closed the connection"
                   : "the device server stopped reading (it took nothing that was sent for 3 s)";
      Server.SendFailed = true;
      IdleWait(3000);
      return false;
    }
    // TCP hands over in order this way too.
    const std::uint32_t arrives =
        std::max(Server.LastUpArrival, Server.Clock.Tick + Server.DelayUp());
    Server.LastUpArrival = arrives;
    const bool acknowledged = !Server.SilentFrom || Server.Clock.Tick < *Server.SilentFrom;
    Server.AcknowledgedAt = !acknowledged                 ? UINT32_MAX
                            : Server.AcknowledgedOnTheWay ? Server.Clock.Tick
                                                          : arrives + Server.DelayDown();
    ScriptedServer::Piece piece{arrives, std::string(bytes)};
    Server.Received.push_back(piece);
    if (acknowledged && Server.OnPiece) Server.OnPiece(piece);
    return true;
  }

  bool Receive(std::string& into, std::string& reason) override {
    std::size_t taken = 0;
    while (!Server.Arrivals.empty() && Server.Arrivals.front().At <= Server.Clock.Tick &&
           taken < kMostPerReceive) {
      into.push_back(static_cast<char>(Server.Arrivals.front().Byte));
      Server.Arrivals.pop_front();
      ++taken;
    }
    Server.Handed += taken;
    if (IsClosed() && (Server.Arrivals.empty() || Server.Arrivals.front().At > *Server.ClosedAt)) {
      Server.Arrivals.clear();
      reason = Server.CloseReason;
      return false;
    }
    return true;
  }

  void WaitForBytes(std::uint32_t ms) override {
    ++Waits;
    const std::uint32_t now = Server.Clock.Tick;
    std::uint32_t until = now + ms;
    if (!Server.Arrivals.empty())
      until = std::min(until, std::max(Server.Arrivals.front().At, now));
    if (Server.ClosedAt) until = std::min(until, std::max(*Server.ClosedAt, now));
    IdleWait(until - now);
  }

  bool WaitUntilAcknowledged(std::uint32_t ms) override {
    const std::uint32_t now = Server.Clock.Tick;
    if (Server.AcknowledgedAt <= now) return true;
    if (Server.AcknowledgedAt == UINT32_MAX || Server.AcknowledgedAt - now > ms) {
      IdleWait(ms + 1);
      return false;
    }
    IdleWait(Server.AcknowledgedAt - now);
    return true;
  }

  bool TellsAcknowledgements() const override { return Tells; }

  unsigned long Waits = 0;
  // False: the system stands a margin for acknowledgements (older Windows, Wine).
  bool Tells = true;

 private:
  bool IsClosed() const { return Server.ClosedAt && Server.Clock.Tick >= *Server.ClosedAt; }

  ScriptedServer& Server;
};

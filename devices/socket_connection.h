// A connection's bytes written once over what each system's socket gives (posix/, win32/): a
// send that gives up when the device server takes nothing for a while, a receive that takes at
// most kMostPerReceive at a time, and the wait until the other end has acknowledged every byte.
// A system half keeps its calls and its error numbers (ConnectionSocket); a test gives a scripted
// socket, so that the limits are tested in simulated time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/net_connection.h"

// A send that the device server takes nothing of for this long fails (the words say "3 s").
inline constexpr std::uint32_t kLongestSendStallMs = 3000;
// A device server that has gone without a word is probed after this much quiet, and again this
// often; the systems give up after their own count of probes.
inline constexpr std::uint32_t kKeepaliveIdleMs = 1000;
inline constexpr std::uint32_t kKeepaliveIntervalMs = 1000;
// One system call of a receive takes at most this much.
inline constexpr std::size_t kReceivePieceBytes = 4096;
// An acknowledgement comes with no event to wait on: it is looked for again this often.
inline constexpr std::uint32_t kAcknowledgementLookMs = 1;

// What a connection needs of a system's socket, without waiting but where it says so.
class ConnectionSocket {
 public:
  enum class Io {
    Done,        // `count` bytes (more than none) went or came
    WouldBlock,  // nothing could go or come now
    Closed,      // the other end closed the connection (a receive only)
    Failed,      // the connection failed: `words` say why, as the system has it
  };

  // The socket is closed with it.
  virtual ~ConnectionSocket() = default;
  virtual Io Send(std::string_view bytes, std::size_t& count, std::string& words) = 0;
  virtual Io Receive(char* into, std::size_t size, std::size_t& count, std::string& words) = 0;
  // Waits up to `ms` until the socket takes bytes again: false when it did not (the time passed,
  // a stop was requested).
  virtual bool WaitUntilWritable(std::uint32_t ms) = 0;
  // Waits up to `ms` until bytes arrive, the connection ends or a stop is requested.
  virtual void WaitUntilReadable(std::uint32_t ms) = 0;
  // The bytes sent and not yet acknowledged by the other end; false where the system does not
  // say.
  virtual bool Unacknowledged(std::size_t& count) = 0;
};

// Where the system does not tell what is acknowledged, the wait for it is two round trips as the
// connection took them, and a little more.
constexpr std::uint32_t UntoldAcknowledgementMargin(std::uint32_t roundTripMs) {
  return 2 * roundTripMs + 10;
}

class SocketConnection final : public NetConnection {
 public:
  // `untoldMarginMs`: how long the wait for an acknowledgement lasts at most where the socket does
  // not tell (none: it says acknowledged at once).
  SocketConnection(std::unique_ptr<ConnectionSocket> socket, std::uint32_t untoldMarginMs)
      : Socket(std::move(socket)), UntoldMarginMs(untoldMarginMs) {}

  bool Send(std::string_view bytes, std::string& reason) override;
  bool Receive(std::string& into, std::string& reason) override;
  void WaitForBytes(std::uint32_t ms) override { Socket->WaitUntilReadable(ms); }
  bool WaitUntilAcknowledged(std::uint32_t ms) override;
  bool TellsAcknowledgements() const override { return Told; }

  // The system's socket, for a system half that waits on many connections at once.
  ConnectionSocket& SystemSocket() { return *Socket; }

 private:
  std::unique_ptr<ConnectionSocket> Socket;
  std::uint32_t UntoldMarginMs;
  bool Told = true;
};

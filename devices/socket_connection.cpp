/*
 * Loops over the non-blocking calls of a ConnectionSocket to carry whole sends, bounded receives
 * and the wait for acknowledgement. Send goes on until its view is empty, sleeping in
 * WaitUntilWritable. Receive never sleeps, so a caller waits in WaitForBytes first.
 */
#include "devices/socket_connection.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/stop_request.h"

bool SocketConnection::Send(std::string_view bytes, std::string& reason) {
  static_assert(kLongestSendStallMs == 3000, "the stalled send's words name the limit");
  const std::uint32_t start = TickCount();
  while (!bytes.empty()) {
    std::size_t sent = 0;
    const ConnectionSocket::Io io = Socket->Send(bytes, sent, reason);
    if (io == ConnectionSocket::Io::Done) {
      // remove_prefix past the end of a view is undefined, so the count is held to what is left.
      bytes.remove_prefix(std::min(sent, bytes.size()));
      continue;
    }
    if (io != ConnectionSocket::Io::WouldBlock) return false;
    const std::uint32_t used = TickCount() - start;
    // The first test keeps the unsigned subtraction from wrapping: at 3000 ms used the wait is 0,
    // at 3001 it is not reached.
    if (used > kLongestSendStallMs || !Socket->WaitUntilWritable(kLongestSendStallMs - used)) {
      reason = StopRequested()
                   ? "stopped"
                   : "the device server stopped reading (it took nothing that was sent for 3 s)";
      return false;
    }
  }
  return true;
}

bool SocketConnection::Receive(std::string& into, std::string& reason) {
  char piece[kReceivePieceBytes];
  // A server that sends faster than it is read is left waiting in the connection: the rest comes
  // with the next call.
  for (std::size_t taken = 0; taken < kMostPerReceive; taken += sizeof piece) {
    std::size_t got = 0;
    const ConnectionSocket::Io io = Socket->Receive(piece, sizeof piece, got, reason);
    if (io == ConnectionSocket::Io::Done) {
      // Bytes appended here stay in `into` even when a later turn returns false, so a caller can
      // still use them.
      into.append(piece, std::min(got, sizeof piece));
      continue;
    }
    if (io == ConnectionSocket::Io::Closed) {
      reason = "the device server closed the connection";
      return false;
    }
    return io == ConnectionSocket::Io::WouldBlock;
  }
  return true;
}

bool SocketConnection::WaitUntilAcknowledged(std::uint32_t ms) {
  const std::uint32_t start = TickCount();
  for (;;) {
    std::size_t unacknowledged = 0;
    if (!Socket->Unacknowledged(unacknowledged)) {
      // From here on TellsAcknowledgements answers false, and the true below means only that the
      // margin was waited out.
      Told = false;
      if (UntoldMarginMs > 0) IdleWait(std::min(ms, UntoldMarginMs));
      return true;
    }
    if (unacknowledged == 0) return true;
    if (TickCount() - start > ms || StopRequested()) return false;
    IdleWait(kAcknowledgementLookMs);
  }
}

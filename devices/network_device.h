// A logger behind a device server, as the device behind a communications handle: what the RFC
// 2217 device (rfc2217_device.h) and the raw TCP device (raw_tcp_device.h) share. The receive
// queue is what has arrived, decoded, and bounded whatever the server sends; a stream faster
// than the logger's line ends the connection; what the server says before the first command
// byte is its own (a banner), no reply; a closed or reset connection fails the status call, as
// an unplugged adapter does, and before the first byte has gone to the logger it is the
// server's refusal, its words quoted.
//
// A write returns once the device server has its bytes (their TCP acknowledgement, or an answer
// in-band), so that the pause before the next command byte counts from the moment the byte
// reached the server, whatever the delay of the link in either direction. How a device knows
// that is its own to choose (WaitUntilDelivered). The byte cannot have reached the server later
// than that moment less the shortest way back, nor the next arrive sooner than the shortest way
// there: both together are at least the link's shortest possible round trip, which is so much
// of the next pause passed when the write returns (PausePassedMs), less a guard for the server's
// own scheduling. Only the link's variation is waited for, not its length. The smallest round
// trip seen is no bound on the shortest possible: the way back of one byte and the way
// there of the next are two draws of the link's jitter, which may add up to less than any round
// trip seen so far. It is taken less the spread of the sixteen smallest, and nothing is credited
// before sixteen have been seen: on a link of 60 +- 30 ms each way, in simulation, the spread of
// four smallest after a head start of ten round trips sent a byte early in about one capture of
// sixteen; sixteen in none of 4,000, for about 1.3 s more a capture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/comm_device.h"
#include "devices/line_rate.h"
#include "devices/net_connection.h"
#include "platform/clock.h"
#include "ports/network_address.h"

// How long the client waits for the server's answers while it opens and sets the line, and
// at least for a raw link's server to say it is busy: answers are advice, and a missing one
// is said.
inline constexpr std::uint32_t kDeviceServerAnswerMs = 1500;
inline constexpr std::uint32_t kRawLinkSettleMs = 100;
// No acknowledgement of a command byte within this long: the server has stopped answering.
inline constexpr std::uint32_t kAcknowledgementLimitMs = 3000;
// A connection that is not made within this long is given up.
inline constexpr std::uint32_t kConnectLimitMs = 10000;
// A link that sets no speed is taken to run at most at the fastest a logger's line commonly runs.
inline constexpr std::uint32_t kFastestLoggerBaud = 115200;
// A server may forward one byte to its line up to 10 ms later than the next (a busy host, a
// server in a scripting language, a small box), and a round trip read on the tick counter may be
// up to a millisecond long: the pause after a byte on a network link is that much longer.
inline constexpr int kServerSchedulingGuardMs = 11;
// The smallest round trips kept: the shortest possible is taken as far below the smallest as
// the last of them is above it, once so many have been seen.
inline constexpr std::size_t kRoundTripsKept = 16;
// Round trips that vary by more than this may stretch a logger's pause inside a reply into the
// silence that ends it here: said once.
inline constexpr std::uint32_t kNotedRoundTripVariationMs = 100;
// The silence that ends a reply, as the logger's protocol sets it.
inline constexpr std::uint32_t kReplySilenceMs = 2000;

class NetworkDevice : public CommDevice {
 public:
  bool GetProperties(comm::COMMPROP& properties) override;
  bool Setup(comm::DWORD inQueue, comm::DWORD outQueue) override;
  bool GetState(comm::DCB& dcb) override;
  bool SetState(const comm::DCB& dcb) override;
  bool ClearError(comm::DWORD& errors, comm::COMSTAT& status) override;
  bool Read(void* buffer, comm::DWORD count, comm::DWORD& read,
            const comm::COMMTIMEOUTS& timeouts) override;
  bool Write(const void* buffer, comm::DWORD count, comm::DWORD& written,
             const comm::COMMTIMEOUTS& timeouts) override;
  bool Purge(comm::DWORD flags) override;
  std::string LossWords() const override;
  std::vector<std::string> TakeNotes() override;
  int PausePassedMs() const override;
  void TellLineEvents(LineEvents* events) override;

 protected:
  NetworkDevice(const NetworkAddress& address, std::unique_ptr<NetConnection> connection);

  // What each transport does its own way.
  // The bytes that came from the server: their data appended to `data`; commands among them
  // are kept for AnswerCommands.
  virtual void Decode(std::string_view incoming, std::string& data) = 0;
  // Answers what Decode kept, if the transport has anything to answer.
  virtual void AnswerCommands() {}
  // The logger's bytes as they travel on the connection.
  virtual std::string Encoded(std::string_view bytes) const = 0;
  // What goes on the connection right behind a write's bytes, in the same send, for the server
  // to answer once it has them (nothing where the transport asks nothing). A probe sent apart
  // from its byte may overtake it on a link that reorders packets, and its answer then waits
  // for the byte's own late packet.
  virtual std::string ProbeAfterWrite() { return {}; }
  // Sets the line as `dcb` asks (`before` as it was, `first` for the first time): false when
  // the connection ended meanwhile.
  virtual bool ApplyLine(const comm::DCB& dcb, const comm::DCB& before, bool first) = 0;
  // Purges the server's own buffers: false when the connection ended.
  virtual bool PurgeServer(bool transmit, bool receive) = 0;
  // The speed the logger's line was set to and confirmed; nothing where the link sets none.
  virtual std::optional<std::uint32_t> SetLineSpeed() const = 0;
  // Tells the line's events what a send carries beyond the logger's bytes (nothing where the
  // transport sends nothing else).
  virtual void DescribeSent(std::string_view /*bytes*/) {}
  // Waits until the server has the bytes just sent: false when it did not within the limit.
  // Here by the TCP acknowledgement, a round trip seen where the system tells it.
  virtual bool WaitUntilDelivered();

  // What both share, for the transports' own parts.
  const NetworkAddress& Address() const { return Where; }
  NetConnection& Link() { return *Connection; }
  bool Closed() const { return Ended; }
  void Note(std::string note) { Notes.push_back(std::move(note)); }
  // An event of the link for whoever listens (a trace of the wire). What happens while the
  // device opens, before anyone could listen, is kept (a bounded number) for the first who does.
  bool TellingLineEvents() const { return Told != nullptr || !ToldOnce; }
  void LineEvent(std::string_view words);
  // Sends every byte; false once the connection has ended, its first reason kept.
  bool SendAll(const std::string& bytes);
  // Takes what has arrived: data into the receive queue, commands answered.
  void Pump();
  // Pumps until `done` says so, the connection ends or `ms` pass.
  template <typename Done>
  void AwaitUntil(std::uint32_t ms, Done done);
  // How many of the logger's bytes have come so far.
  std::uint64_t DataReceived() const { return DataCount; }
  // A round trip of `ms` seen on the link, for the pause (PausePassedMs) and, on a quiet line
  // (`quiet`: not behind the logger's reply on the way back), the note on its variation.
  void RoundTripSeen(std::uint32_t ms, bool quiet = true);
  // Round trips seen so far count no more (the way they were measured is no longer the one
  // that paces the bytes).
  void ForgetRoundTrips() {
    SmallestRoundTrips.clear();
    LargestRoundTrip.reset();
  }
  // The line's speed has changed (SetLineSpeed): the stream is judged by it from now on.
  void LineSpeedChanged();
  // True while the connection lives; once it has ended, the call fails with why.
  bool Alive() { return !Ended || Lost(); }
  // Fails the call with why the connection ended; until the first byte has gone to the
  // logger, a server that closes is one that refused.
  bool Lost();
  // The server's refusal at the start: what it said before it closed, quoted.
  bool Refused();

 private:
  std::size_t Buffered() const { return Received.size() - Head; }
  std::uint32_t LineSpeed() const;
  void SetAsideServerWords();
  void EndFlood();
  void TakeWhatWaits();
  void DropWhatWasRead();

  NetworkAddress Where;
  std::unique_ptr<NetConnection> Connection;
  comm::DCB Dcb;
  bool Applied = false;
  // A byte went to the logger: a close from now on is a lost connection, before it a refusal.
  bool Spoken = false;
  std::string Incoming;
  std::string Received;
  std::size_t Head = 0;
  bool Ended = false;
  // The server closed or reset the connection (rather than a send to it failing).
  bool ServerEndedIt = false;
  // The connection ended because the server sent more than the line could carry.
  bool Flooded = false;
  std::string CloseReason;
  LineRate Rate;
  std::vector<std::string> Notes;
  std::uint32_t LastSent = 0;
  std::uint64_t DataCount = 0;
  // The smallest round trips seen, smallest first.
  std::vector<std::uint32_t> SmallestRoundTrips;
  std::optional<std::uint32_t> LargestRoundTrip;
  bool VariationNoted = false;
  LineEvents* Told = nullptr;
  bool ToldOnce = false;
  std::vector<std::string> EventsWhileOpening;
};

template <typename Done>
void NetworkDevice::AwaitUntil(std::uint32_t ms, Done done) {
  const std::uint32_t start = TickCount();
  Pump();
  while (!done() && !Ended) {
    const std::uint32_t used = TickCount() - start;
    if (used > ms) break;
    Connection->WaitForBytes(ms - used + 1);
    Pump();
  }
}

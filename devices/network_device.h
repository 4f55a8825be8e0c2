// A logger behind a device server, as the device behind a communications handle: what the RFC
// 2217 device (rfc2217_device.h) and the raw TCP device (raw_tcp_device.h) share. The receive
// queue is what has arrived, decoded, and bounded whatever the server sends; a stream faster
// than the logger's line ends the connection; what the server says before the first command
// byte is its own (a banner), no reply; a closed or reset connection fails the status call, as
// an unplugged adapter does, and before the first byte has gone to the logger it is the
// server's refusal, its words quoted.
//
// A write returns once the device server has its bytes (their TCP acknowledgement), so that the
// pause before the next command byte counts from the moment the byte reached the server,
// whatever the delay of the link in either direction. How a device knows that is its own to
// choose (WaitUntilDelivered).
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
  // Sets the line as `dcb` asks (`before` as it was, `first` for the first time): false when
  // the connection ended meanwhile.
  virtual bool ApplyLine(const comm::DCB& dcb, const comm::DCB& before, bool first) = 0;
  // Purges the server's own buffers: false when the connection ended.
  virtual bool PurgeServer(bool transmit, bool receive) = 0;
  // The speed the logger's line was set to and confirmed; nothing where the link sets none.
  virtual std::optional<std::uint32_t> SetLineSpeed() const = 0;
  // Waits until the server has the bytes just sent: false when it did not within the limit.
  // Here by the TCP acknowledgement.
  virtual bool WaitUntilDelivered();

  // What both share, for the transports' own parts.
  const NetworkAddress& Address() const { return Where; }
  NetConnection& Link() { return *Connection; }
  bool Closed() const { return Ended; }
  void Note(std::string note) { Notes.push_back(std::move(note)); }
  // Sends every byte; false once the connection has ended, its first reason kept.
  bool SendAll(const std::string& bytes);
  // Takes what has arrived: data into the receive queue, commands answered.
  void Pump();
  // Pumps until `done` says so, the connection ends or `ms` pass.
  template <typename Done>
  void AwaitUntil(std::uint32_t ms, Done done);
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

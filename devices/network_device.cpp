#include "devices/network_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "devices/telnet.h"
#include "platform/clock.h"
#include "serial/comm.h"
#include "text/quoted_name.h"

namespace {

using namespace comm;

// The bytes from the server that the client keeps before it reads on: the rest waits in the
// connection, so that memory stays bounded whatever the server sends.
constexpr std::size_t kMostKept = 64 * 1024;
// Bytes already read are dropped from the front of the queue once they are this many (and more
// than what is left), so that a reader who takes a few at a time never makes it grow.
constexpr std::size_t kCompactAfter = 4096;
// The most room the receive queue takes: what was read and not yet dropped, what is kept, one
// receive more, and a string's growth by doubling.
constexpr std::size_t kLargestQueue = 2 * (kCompactAfter + 2 * kMostKept + kMostPerReceive);

// A logger's line carries a byte in ten bits (a start bit, eight data bits, a stop bit). A raw
// link does not know the line's speed: it is taken to be at most the fastest a logger's line
// commonly runs.
constexpr std::uint64_t kBitsPerByte = 10;
constexpr DWORD kFastestLoggerBaud = 115200;
// Room above the line's speed for a device server's bursts: bytes that waited in its buffer or
// in the network during a stall come at once.
constexpr std::uint64_t kBurstBytes = 64 * 1024;
constexpr std::uint64_t kBurstLineSeconds = 10;
// What a device server said before the first command is quoted in a note up to this long.
constexpr std::size_t kLongestServerWords = 200;

// RFC 2217's values for the line's settings.
unsigned char ParityValue(BYTE parity) {
  switch (parity) {
    case ODDPARITY:
      return 2;
    case EVENPARITY:
      return 3;
    case MARKPARITY:
      return 4;
    case SPACEPARITY:
      return 5;
    default:
      return 1;
  }
}

unsigned char StopSizeValue(BYTE stopBits) {
  return stopBits == TWOSTOPBITS ? 2 : stopBits == ONE5STOPBITS ? 3 : 1;
}

DCB DefaultDcb() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  return dcb;
}

// What a server said, as a person would read it: its lines joined by spaces, cut to a note's
// length; quoted as names are where it is shown.
std::string WordsOf(std::string_view text) {
  std::string words;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!words.empty() && words.back() != ' ') words.push_back(' ');
      continue;
    }
    words.push_back(c);
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words.size() > kLongestServerWords ? words.substr(0, kLongestServerWords) : words;
}

// The bytes of an answer as hexadecimal numbers, for a note on an answer that made no sense.
std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes.substr(0, 16)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  if (bytes.size() > 16) hex += " ...";
  return hex;
}

// Whether the stream is faster than the line can carry: a bucket of the line's bits, filled
// at its speed up to a burst's worth, emptied by each byte that comes.
class LineRate {
 public:
  // From `now` on, at `baud`; the bucket starts full.
  void Start(std::uint32_t now, DWORD baud) {
    Baud = baud;
    Since = Last = now;
    Counted = 0;
    Credit = Capacity();
    Started = true;
  }
  // The line's speed from `now` on.
  void SetBaud(std::uint32_t now, DWORD baud) {
    if (!Started) return;
    Refill(now);
    Baud = baud;
    Credit = std::min(Credit, Capacity());
  }
  // Takes `count` bytes that came at `now`: false once they are more than the line carries.
  bool Take(std::uint32_t now, std::size_t count) {
    if (!Started || count == 0) return true;
    Refill(now);
    Counted += count;
    const std::uint64_t cost = count * kBitsPerByte * 1000;
    if (cost > Credit) return false;
    Credit -= cost;
    return true;
  }
  DWORD LineBaud() const { return Baud; }
  std::uint64_t Bytes() const { return Counted; }
  std::uint32_t MsSinceStart(std::uint32_t now) const { return now - Since; }

 private:
  // In thousandths of a bit: a millisecond at `Baud` carries `Baud` of them.
  std::uint64_t Capacity() const {
    return (kBurstBytes * kBitsPerByte + kBurstLineSeconds * Baud) * 1000;
  }
  void Refill(std::uint32_t now) {
    const std::uint64_t elapsed = now - Last;
    Last = now;
    Credit = std::min(Capacity(), Credit + elapsed * Baud);
  }

  bool Started = false;
  DWORD Baud = 0;
  std::uint32_t Since = 0;
  std::uint32_t Last = 0;
  std::uint64_t Credit = 0;
  std::uint64_t Counted = 0;
};

class NetworkDevice final : public CommDevice {
 public:
  NetworkDevice(const NetworkAddress& address, std::unique_ptr<NetConnection> connection,
                std::uint32_t connectMs)
      : Address(address), Link(std::move(connection)), Dcb(DefaultDcb()), ConnectMs(connectMs) {}

  // The start of the conversation; false with the reason set when the server refused.
  bool Start() {
    if (Address.What == NetworkAddress::Kind::Raw) {
      Notes.push_back(Address.Text +
                      ": a raw TCP link sets no line speed; the logger gets the device "
                      "server's own");
      // A busy server says so and closes at once: give it the moment to, and on a slow link
      // the two round trips its words take (the connect took about one).
      const std::uint32_t settle =
          std::min(2 * ConnectMs + kRawLinkSettleMs, 2 * kDeviceServerAnswerMs);
      const std::uint32_t start = TickCount();
      while (!Closed && TickCount() - start <= settle) {
        Link->WaitForBytes(settle - std::min(settle, TickCount() - start) + 1);
        Pump();
      }
      return !Closed || Refused();
    }
    using namespace telnet;
    if (!SendAll(Negotiation(WILL, COM_PORT_OPTION) + Negotiation(DO, BINARY) +
                 Negotiation(WILL, BINARY) + Negotiation(DO, SUPPRESS_GO_AHEAD) +
                 Negotiation(WILL, SUPPRESS_GO_AHEAD))) {
      return Refused();
    }
    SentWill[COM_PORT_OPTION] = SentWill[BINARY] = SentWill[SUPPRESS_GO_AHEAD] = true;
    SentDo[BINARY] = SentDo[SUPPRESS_GO_AHEAD] = true;
    AwaitUntil(kDeviceServerAnswerMs, [this] { return ComPort.has_value(); });
    if (Closed) return Refused();
    if (!ComPort) {
      ComPort = false;
      Notes.push_back(Address.Text +
                      ": the device server did not take up the Com Port Control option "
                      "(RFC 2217): used as a raw link, without line settings");
    }
    return true;
  }

  bool GetProperties(COMMPROP& properties) override {
    if (!Alive()) return false;
    properties = {};
    properties.wPacketLength = sizeof(COMMPROP);
    properties.wPacketVersion = 2;
    properties.dwServiceMask = SP_SERIALCOMM;
    properties.dwMaxBaud = BAUD_USER;
    properties.dwProvSubType = PST_RS232;
    // The receive queue's bound, and the room it holds now.
    properties.dwMaxRxQueue = static_cast<DWORD>(kLargestQueue);
    properties.dwCurrentRxQueue = static_cast<DWORD>(Received.capacity());
    return true;
  }

  bool Setup(DWORD, DWORD) override { return Alive(); }

  bool GetState(DCB& dcb) override {
    if (!Alive()) return false;
    const DWORD length = dcb.DCBlength;
    dcb = Dcb;
    if (length != 0) dcb.DCBlength = length;
    return true;
  }

  bool SetState(const DCB& dcb) override {
    if (!Alive()) return false;
    const bool first = !Applied;
    const bool newSpeed = first || dcb.BaudRate != Dcb.BaudRate;
    if (!UsesComPort()) {
      if (!first && dcb.BaudRate != Dcb.BaudRate) {
        Notes.push_back(
            Address.Text + ": the speed cannot be changed to " + std::to_string(dcb.BaudRate) +
            " baud over " +
            (Address.What == NetworkAddress::Kind::Raw ? "a raw TCP link" : "this link") +
            "; the device server's own stays");
      }
      Dcb = dcb;
      Applied = true;
      return true;
    }
    using namespace telnet;
    std::string requests;
    if (newSpeed) requests += ComPortRequest(SET_BAUDRATE, FourBytes(dcb.BaudRate));
    if (first || dcb.ByteSize != Dcb.ByteSize) {
      requests += ComPortRequest(SET_DATASIZE, std::string(1, static_cast<char>(dcb.ByteSize)));
    }
    if (first || dcb.Parity != Dcb.Parity) {
      requests +=
          ComPortRequest(SET_PARITY, std::string(1, static_cast<char>(ParityValue(dcb.Parity))));
    }
    if (first || dcb.StopBits != Dcb.StopBits) {
      requests += ComPortRequest(SET_STOPSIZE,
                                 std::string(1, static_cast<char>(StopSizeValue(dcb.StopBits))));
    }
    const bool softwareFlow = dcb.fOutX != 0 || dcb.fInX != 0;
    const bool hardwareFlow = dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    const char flow = static_cast<char>(hardwareFlow ? 3 : softwareFlow ? 2 : 1);
    if (first || softwareFlow != (Dcb.fOutX != 0 || Dcb.fInX != 0) ||
        hardwareFlow != (Dcb.fOutxCtsFlow != 0 || Dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)) {
      requests += ComPortRequest(SET_CONTROL, std::string(1, flow));
    }
    if (first || dcb.fDtrControl != Dcb.fDtrControl) {
      const char dtr = static_cast<char>(dcb.fDtrControl == DTR_CONTROL_DISABLE ? 9 : 8);
      requests += ComPortRequest(SET_CONTROL, std::string(1, dtr));
    }
    if (!hardwareFlow && (first || dcb.fRtsControl != Dcb.fRtsControl)) {
      const char rts = static_cast<char>(dcb.fRtsControl == RTS_CONTROL_DISABLE ? 12 : 11);
      requests += ComPortRequest(SET_CONTROL, std::string(1, rts));
    }
    Answers.erase(kServerAnswer + SET_BAUDRATE);
    if (!requests.empty() && !SendAll(requests)) return Lost();
    Dcb = dcb;
    Applied = true;
    if (newSpeed) {
      LineBaud = dcb.BaudRate;
      AwaitSpeedAnswer(dcb.BaudRate);
      Rate.SetBaud(TickCount(), LineSpeed());
    }
    if (Closed) return Lost();
    return true;
  }

  bool ClearError(DWORD& errors, COMSTAT& status) override {
    errors = 0;
    status = {};
    Pump();
    if (Buffered() == 0 && Closed) return Lost();
    status.cbInQue = static_cast<DWORD>(Buffered());
    return true;
  }

  bool Read(void* buffer, DWORD count, DWORD& read, const COMMTIMEOUTS& timeouts) override {
    read = 0;
    const ReadPlan plan = PlanRead(timeouts, count);
    const std::uint32_t start = TickCount();
    const std::uint64_t total = plan.TotalMs.value_or(kAcknowledgementLimitMs);
    auto* out = static_cast<unsigned char*>(buffer);
    for (;;) {
      Pump();
      const std::size_t take = std::min<std::size_t>(Buffered(), count - read);
      std::memcpy(out + read, Received.data() + Head, take);
      Head += take;
      read += static_cast<DWORD>(take);
      if (read == count || (plan.EndsWithFirstBytes && read > 0)) break;
      if (read == 0 && !plan.WaitsForFirstByte) break;
      if (Closed) return read > 0 || Lost();
      const std::uint32_t used = TickCount() - start;
      if (used >= total) break;
      const std::uint64_t left = total - used;
      const std::uint64_t wait =
          read > 0 && plan.QuietMs ? std::min<std::uint64_t>(*plan.QuietMs, left) : left;
      const std::size_t before = Buffered();
      Link->WaitForBytes(static_cast<std::uint32_t>(wait));
      Pump();
      // Quiet for the interval after a byte: the read ends with what it has.
      if (read > 0 && plan.QuietMs && Buffered() == before && !Closed) break;
    }
    return true;
  }

  bool Write(const void* buffer, DWORD count, DWORD& written, const COMMTIMEOUTS&) override {
    written = 0;
    // A server that closed since it was last heard (a busy one that said so late) is found
    // before the byte goes.
    Pump();
    if (!Alive()) return false;
    if (!Spoken) SetAsideServerWords();
    const std::string_view bytes(static_cast<const char*>(buffer), count);
    if (!SendAll(UsesTelnet() ? telnet::Escaped(bytes) : std::string(bytes))) return Lost();
    // The pause before the next byte counts from here: once the server has the byte.
    if (!Link->WaitUntilAcknowledged(kAcknowledgementLimitMs)) {
      Closed = true;
      CloseReason = "the device server stopped answering (no acknowledgement of a byte in " +
                    std::to_string(kAcknowledgementLimitMs / 1000) + " s)";
      return Lost();
    }
    written = count;
    Spoken = true;
    return true;
  }

  bool Escape(DWORD function) override {
    if (!Alive()) return false;
    if (!UsesComPort()) {
      SetCommFailure(ERROR_NOT_SUPPORTED, "a raw TCP link has no modem lines and no break");
      return false;
    }
    char control = 0;
    switch (function) {
      case SETBREAK:
        control = 5;
        break;
      case CLRBREAK:
        control = 6;
        break;
      case SETDTR:
        control = 8;
        break;
      case CLRDTR:
        control = 9;
        break;
      case SETRTS:
        control = 11;
        break;
      case CLRRTS:
        control = 12;
        break;
      case SETXOFF:
        return SendAll(telnet::ComPortRequest(telnet::FLOWCONTROL_SUSPEND, {})) || Lost();
      case SETXON:
        return SendAll(telnet::ComPortRequest(telnet::FLOWCONTROL_RESUME, {})) || Lost();
      default:
        SetCommFailure(ERROR_INVALID_PARAMETER, "no such line function");
        return false;
    }
    return SendAll(telnet::ComPortRequest(telnet::SET_CONTROL, std::string(1, control))) || Lost();
  }

  bool Purge(DWORD flags) override {
    if (!Alive()) return false;
    const bool transmit = (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) != 0;
    const bool receive = (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) != 0;
    if (receive) {
      Received.clear();
      Head = 0;
    }
    if (!UsesComPort() || (!transmit && !receive)) return true;
    // 1: the server's buffer of what the line received, 2: of what it is to transmit.
    const char which = static_cast<char>(transmit && receive ? 3 : transmit ? 2 : 1);
    return SendAll(telnet::ComPortRequest(telnet::PURGE_DATA, std::string(1, which))) || Lost();
  }

  std::string LossWords() const override {
    if (!Closed) return {};
    return "The connection to the device server " + Address.Text +
           " was lost: " + (CloseReason.empty() ? std::string("it ended") : CloseReason) + ".";
  }

  std::vector<std::string> TakeNotes() override {
    std::vector<std::string> notes;
    notes.swap(Notes);
    return notes;
  }

 private:
  bool UsesTelnet() const { return Address.What == NetworkAddress::Kind::Rfc2217; }
  bool UsesComPort() const { return UsesTelnet() && ComPort.value_or(false); }
  std::size_t Buffered() const { return Received.size() - Head; }
  // The speed the logger's line runs at, as far as the client knows it.
  DWORD LineSpeed() const { return UsesComPort() ? LineBaud : kFastestLoggerBaud; }

  // What came before the first command byte is the device server's (a banner, a greeting): no
  // reply of the logger's. It goes into a note, and the logger's stream is judged from here on.
  void SetAsideServerWords() {
    const std::string_view before(Received.data() + Head, Buffered());
    const std::string words = WordsOf(before);
    if (!words.empty()) {
      std::string note = Address.Text + ": the device server said " + QuotedName(words) +
                         " before the first command; kept out of the report";
      if (before.size() > kLongestServerWords) {
        note += " (" + std::to_string(before.size()) + " bytes, the first " +
                std::to_string(kLongestServerWords) + " quoted)";
      }
      Notes.push_back(std::move(note));
    }
    Received.clear();
    Head = 0;
    Rate.Start(TickCount(), LineSpeed());
  }

  // More than the line could have carried: no logger at that speed sends this. What has not
  // been read is dropped, and the connection counts as lost.
  void EndFlood() {
    const std::uint32_t ms = Rate.MsSinceStart(TickCount());
    const std::string baud = std::to_string(Rate.LineBaud()) + " baud";
    Closed = true;
    Flooded = true;
    CloseReason = "the device server sent more than a line at " + baud + " can carry (" +
                  std::to_string(Rate.Bytes()) + " bytes in " + std::to_string(ms / 1000) + "." +
                  std::to_string(ms % 1000 / 100) + " s): that is no logger";
    CloseReason += UsesComPort() ? " at that speed"
                                 : " (a raw link sets no speed: its line is taken to run at " +
                                       baud + " at most, the fastest loggers commonly use)";
    Received.clear();
    Head = 0;
  }

  bool Alive() { return !Closed || Lost(); }

  // Fails the call with why the connection ended; until the first byte has gone to the logger,
  // a server that closes is one that refused.
  bool Lost() {
    if (!Spoken && !Flooded) return Refused();
    SetCommFailure(ERROR_DEVICE_NOT_CONNECTED, CloseReason.empty()
                                                   ? "the connection to the device server was lost"
                                                   : CloseReason);
    return false;
  }

  // The server's refusal at the start: what it said before it closed, quoted.
  bool Refused() {
    if (!ServerEndedIt) TakeWhatWaits();
    const std::string said = WordsOf(Received.substr(Head));
    const std::string why =
        CloseReason.empty() ? "the device server closed the connection" : CloseReason;
    SetCommFailure(ERROR_ACCESS_DENIED,
                   said.empty() ? why
                   : ServerEndedIt
                       ? "the device server said " + QuotedName(said) + " and closed the connection"
                       : "the device server said " + QuotedName(said) + ", then " + why);
    return false;
  }

  // After a send failed, what the server said before it closed may still wait unread.
  void TakeWhatWaits() {
    Incoming.clear();
    std::string reason;
    if (!Link->Receive(Incoming, reason)) ServerEndedIt = true;
    if (Received.size() - Head >= kMostKept) return;
    if (!UsesTelnet()) {
      Received += Incoming;
      return;
    }
    Events.clear();
    Decoder.Feed(Incoming, Received, Events);
  }

  // Nothing is sent once the connection has ended, so that its first reason is the one told:
  // a send after a failed one fails only for the failure before.
  bool SendAll(const std::string& bytes) {
    if (Closed) return false;
    std::string reason;
    if (Link->Send(bytes, reason)) return true;
    Closed = true;
    CloseReason = reason;
    return false;
  }

  // Takes what has arrived: data into the receive queue, the server's commands answered.
  void Pump() {
    if (Closed || Buffered() >= kMostKept) return;
    Incoming.clear();
    std::string reason;
    if (!Link->Receive(Incoming, reason)) {
      Closed = true;
      ServerEndedIt = true;
      CloseReason = reason;
    }
    DropWhatWasRead();
    const std::size_t before = Received.size();
    if (!UsesTelnet()) {
      Received += Incoming;
    } else {
      Events.clear();
      Decoder.Feed(Incoming, Received, Events);
      for (const telnet::Event& event : Events) Handle(event);
    }
    if (!Rate.Take(TickCount(), Received.size() - before)) EndFlood();
  }

  void DropWhatWasRead() {
    if (Head == Received.size()) {
      Received.clear();
      Head = 0;
    } else if (Head >= kCompactAfter && Head >= Buffered()) {
      Received.erase(0, Head);
      Head = 0;
    }
  }

  // The server's negotiation, answered only where it changes what was agreed, so that a server
  // that repeats itself is never answered in a loop.
  void Handle(const telnet::Event& event) {
    using namespace telnet;
    using Kind = telnet::Event::Kind;
    const unsigned char option = event.Option;
    const bool wanted = option == BINARY || option == SUPPRESS_GO_AHEAD;
    switch (event.What) {
      case Kind::Will:
        if (wanted && !SentDo[option]) {
          SentDo[option] = true;
          SendAll(Negotiation(DO, option));
        } else if (!wanted && !SentDont[option]) {
          SentDont[option] = true;
          SendAll(Negotiation(DONT, option));
        }
        break;
      case Kind::Wont:
        if (SentDo[option]) {
          SentDo[option] = false;
          SendAll(Negotiation(DONT, option));
        }
        break;
      case Kind::Do:
        if (option == COM_PORT_OPTION) {
          if (!ComPort) ComPort = true;
        } else if (wanted && !SentWill[option]) {
          SentWill[option] = true;
          SendAll(Negotiation(WILL, option));
        } else if (!wanted && !SentWont[option]) {
          SentWont[option] = true;
          SendAll(Negotiation(WONT, option));
        }
        break;
      case Kind::Dont:
        if (option == COM_PORT_OPTION && ComPort.value_or(true)) {
          ComPort = false;
          Notes.push_back(Address.Text +
                          ": the device server refused the Com Port Control option (RFC 2217): "
                          "used as a raw link, without line settings");
        }
        if (SentWill[option]) {
          SentWill[option] = false;
          SendAll(Negotiation(WONT, option));
        }
        break;
      case Kind::Subnegotiation:
        if (option == COM_PORT_OPTION && !event.Payload.empty() && !event.Cut) {
          const auto command = static_cast<unsigned char>(event.Payload[0]);
          if (command >= kServerAnswer) Answers[command] = event.Payload.substr(1);
        }
        break;
      case Kind::Command:
        break;
    }
  }

  template <typename Done>
  void AwaitUntil(std::uint32_t ms, Done done) {
    const std::uint32_t start = TickCount();
    Pump();
    while (!done() && !Closed) {
      const std::uint32_t used = TickCount() - start;
      if (used > ms) break;
      Link->WaitForBytes(ms - used + 1);
      Pump();
    }
  }

  // The server's answer to SET-BAUDRATE is advice: another speed, or none, is said.
  void AwaitSpeedAnswer(DWORD asked) {
    const unsigned char answer = telnet::kServerAnswer + telnet::SET_BAUDRATE;
    AwaitUntil(kDeviceServerAnswerMs, [&] { return Answers.count(answer) != 0; });
    if (Closed) return;
    const auto found = Answers.find(answer);
    if (found == Answers.end()) {
      Notes.push_back(Address.Text + ": the device server did not confirm " +
                      std::to_string(asked) + " baud");
      return;
    }
    // A speed is four bytes: any other answer confirms nothing, and guessing a speed from it
    // would tell the operator something the server never said.
    if (found->second.size() != 4) {
      const std::string answered =
          found->second.empty()
              ? std::string("no value")
              : std::to_string(found->second.size()) + " bytes (" + HexBytes(found->second) + ")";
      Notes.push_back(Address.Text + ": the device server did not confirm " +
                      std::to_string(asked) + " baud: it answered with " + answered +
                      ", not a speed of four bytes");
      return;
    }
    const std::uint32_t set = telnet::ValueOfFourBytes(found->second);
    if (set != 0) LineBaud = set;
    if (set != asked) {
      Notes.push_back(Address.Text + ": the device server set " + std::to_string(set) +
                      " baud, not " + std::to_string(asked));
    }
  }

  NetworkAddress Address;
  std::unique_ptr<NetConnection> Link;
  DCB Dcb;
  std::uint32_t ConnectMs;
  bool Applied = false;
  // A byte went to the logger: a close from now on is a lost connection, before it a refusal.
  bool Spoken = false;
  std::optional<bool> ComPort;  // the server took up the option; nothing yet: not known
  std::map<unsigned char, bool> SentWill, SentWont, SentDo, SentDont;
  std::map<unsigned char, std::string> Answers;
  telnet::Decoder Decoder;
  std::string Incoming;
  std::vector<telnet::Event> Events;
  std::string Received;
  std::size_t Head = 0;
  bool Closed = false;
  // The server closed or reset the connection (rather than a send to it failing).
  bool ServerEndedIt = false;
  // The connection ended because the server sent more than the line could carry.
  bool Flooded = false;
  std::string CloseReason;
  // The line's speed as set and confirmed, and how fast its bytes come.
  DWORD LineBaud = 9600;
  LineRate Rate;
  std::vector<std::string> Notes;
};

}  // namespace

std::unique_ptr<CommDevice> OpenNetworkDevice(const NetworkAddress& address,
                                              std::unique_ptr<NetConnection> connection,
                                              std::uint32_t connectMs) {
  auto device = std::make_unique<NetworkDevice>(address, std::move(connection), connectMs);
  if (!device->Start()) return nullptr;
  return device;
}

std::unique_ptr<CommDevice> ConnectNetworkDevice(const std::string& name) {
  std::string reason;
  const std::optional<NetworkAddress> address = ParseNetworkAddress(name, reason);
  if (!address) {
    SetCommFailure(ERROR_BAD_DEVICE, "not an address: " + reason);
    return nullptr;
  }
  const std::uint32_t start = TickCount();
  std::unique_ptr<NetConnection> connection = ConnectTo(*address, kConnectLimitMs, reason);
  if (!connection) {
    SetCommFailure(ERROR_FILE_NOT_FOUND, reason);
    return nullptr;
  }
  return OpenNetworkDevice(*address, std::move(connection), TickCount() - start);
}

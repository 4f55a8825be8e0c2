#include "devices/rfc2217_device.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/comm_values.h"
#include "devices/network_device.h"
#include "devices/telnet.h"

namespace {

using namespace comm;
using namespace telnet;

// RFC 2217's values for the line's settings.
Parity ParityOf(BYTE parity) {
  switch (parity) {
    case ODDPARITY:
      return Parity::Odd;
    case EVENPARITY:
      return Parity::Even;
    case MARKPARITY:
      return Parity::Mark;
    case SPACEPARITY:
      return Parity::Space;
    default:
      return Parity::None;
  }
}

StopSize StopSizeOf(BYTE stopBits) {
  return stopBits == TWOSTOPBITS    ? StopSize::Two
         : stopBits == ONE5STOPBITS ? StopSize::OneAndHalf
                                    : StopSize::One;
}

// The bits of a character are their own value (5 to 8); whatever else the settings hold goes to
// the server as it is, for it to refuse.
DataSize DataSizeOf(BYTE byteSize) { return static_cast<DataSize>(byteSize); }

bool SoftwareFlow(const DCB& dcb) { return dcb.fOutX != 0 || dcb.fInX != 0; }

bool HardwareFlow(const DCB& dcb) {
  return dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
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

// The SET-CONTROL value of a line function, or none.
std::optional<Control> ControlOf(DWORD function) {
  switch (function) {
    case SETBREAK:
      return Control::BreakOn;
    case CLRBREAK:
      return Control::BreakOff;
    case SETDTR:
      return Control::DtrOn;
    case CLRDTR:
      return Control::DtrOff;
    case SETRTS:
      return Control::RtsOn;
    case CLRRTS:
      return Control::RtsOff;
    default:
      return std::nullopt;
  }
}

Control FlowControlOf(const DCB& dcb) {
  return HardwareFlow(dcb)   ? Control::HardwareFlow
         : SoftwareFlow(dcb) ? Control::XonXoffFlow
                             : Control::NoFlow;
}

// The options the client takes up when the server asks, either way: BINARY, so that every byte
// is data, and SUPPRESS-GO-AHEAD. The Com Port Control option is the client's own offer, taken
// up when the server agrees and refused when the server asks for it afresh.
OptionTable ClientOptions() {
  OptionTable options;
  for (const Side side : {Side::Us, Side::Him}) {
    options.Accept(side, BINARY);
    options.Accept(side, SUPPRESS_GO_AHEAD);
  }
  return options;
}

class Rfc2217Device final : public NetworkDevice {
 public:
  Rfc2217Device(const NetworkAddress& address, std::unique_ptr<NetConnection> connection)
      : NetworkDevice(address, std::move(connection)) {}

  // The negotiation; false with the reason kept when the server refused.
  bool Start() {
    const std::string offers =
        Options.Ask(Side::Us, COM_PORT_OPTION, true) + Options.Ask(Side::Him, BINARY, true) +
        Options.Ask(Side::Us, BINARY, true) + Options.Ask(Side::Him, SUPPRESS_GO_AHEAD, true) +
        Options.Ask(Side::Us, SUPPRESS_GO_AHEAD, true);
    if (!SendAll(offers)) return Refused();
    AwaitUntil(kDeviceServerAnswerMs, [this] { return ComPort.has_value(); });
    if (Closed()) return Refused();
    if (!ComPort) {
      ComPort = false;
      Note(Address().Text +
           ": the device server did not take up the Com Port Control option "
           "(RFC 2217): used as a raw link, without line settings");
    }
    return true;
  }

  bool Escape(DWORD function) override {
    if (!Alive()) return false;
    if (!ControlsTheLine()) {
      return Fail(
          {DeviceFailure::Kind::NotSupported, "a raw TCP link has no modem lines and no break"});
    }
    if (function == SETXOFF) return SendAll(ComPortRequest(FLOWCONTROL_SUSPEND, {})) || Lost();
    if (function == SETXON) return SendAll(ComPortRequest(FLOWCONTROL_RESUME, {})) || Lost();
    const std::optional<Control> control = ControlOf(function);
    if (!control) return Fail({DeviceFailure::Kind::InvalidArgument, "no such line function"});
    return SendAll(ComPortRequest(SET_CONTROL, *control)) || Lost();
  }

 protected:
  void Decode(std::string_view incoming, std::string& data) override {
    Events.clear();
    Decoder.Feed(incoming, data, Events);
    if (!TellingLineEvents()) return;
    for (const Event& event : Events) LineEvent("the server sent " + Described(event));
  }

  // The commands among the bytes sent, read back as the server reads them.
  void DescribeSent(std::string_view bytes) override {
    std::string data;
    std::vector<Event> sent;
    SentStream.Feed(bytes, data, sent);
    for (const Event& event : sent) LineEvent("sent " + Described(event));
  }

  void AnswerCommands() override {
    for (const Event& event : Events) {
      if (IsMarkAnswer(event)) {
        // The answer to our own DO TIMING-MARK, either way: not a negotiation to answer. One
        // we no longer wait for (or never sent) tells nothing.
        if (!MarksOutstanding.empty()) {
          const OutstandingMark& mark = MarksOutstanding.front();
          // An answer that may have waited behind the logger's bytes says little of the link.
          RoundTripSeen(TickCount() - mark.SentAt, DataReceived() == mark.DataBefore);
          MarksOutstanding.pop_front();
        }
        continue;
      }
      Answer(event);
    }
  }

  // The byte reached the server once its answer in-band comes back: it travels after the byte,
  // through whatever lies between (a tunnel, a proxy), which a TCP acknowledgement does not.
  bool WaitUntilDelivered() override {
    switch (InBand) {
      case Mark::NotKnown:
        return FindInBandAnswer();
      case Mark::None:
        return NetworkDevice::WaitUntilDelivered();
      default:
        return AwaitAnswerOrFallBack();
    }
  }

  std::string Encoded(std::string_view bytes) const override { return Escaped(bytes); }

  std::string ProbeAfterWrite() override {
    switch (InBand) {
      case Mark::TimingMark:
        MarksOutstanding.push_back({TickCount(), DataReceived()});
        return Negotiation(DO, TIMING_MARK);
      case Mark::SpeedQuery:
        SpeedAnswer.reset();
        QuerySentAt = TickCount();
        return ComPortRequest(SET_BAUDRATE, FourBytes(kAskBaudRate));
      default:
        return {};
    }
  }

  bool ApplyLine(const DCB& dcb, const DCB& before, bool first) override {
    if (!ControlsTheLine()) {
      if (!first && dcb.BaudRate != before.BaudRate) {
        Note(Address().Text + ": the speed cannot be changed to " + std::to_string(dcb.BaudRate) +
             " baud over this link; the device server's own stays");
      }
      return true;
    }
    const bool newSpeed = first || dcb.BaudRate != before.BaudRate;
    SpeedAnswer.reset();
    const std::string requests = LineRequests(dcb, before, first);
    if (!requests.empty() && !SendAll(requests)) return false;
    if (newSpeed) {
      LineBaud = dcb.BaudRate;
      AwaitSpeedAnswer(dcb.BaudRate);
      LineSpeedChanged();
    }
    return !Closed();
  }

  bool PurgeServer(bool transmit, bool receive) override {
    if (!ControlsTheLine()) return true;
    const telnet::Purge which = transmit && receive ? telnet::Purge::Both
                                : transmit          ? telnet::Purge::ToTransmit
                                                    : telnet::Purge::Received;
    return SendAll(ComPortRequest(PURGE_DATA, which));
  }

  std::optional<std::uint32_t> SetLineSpeed() const override {
    if (!ControlsTheLine()) return std::nullopt;
    return LineBaud;
  }

 private:
  // What the server answers in-band after a command byte, as the first byte found.
  enum class Mark { NotKnown, TimingMark, SpeedQuery, None };

  bool ControlsTheLine() const { return ComPort.value_or(false); }

  static bool IsMarkAnswer(const Event& event) {
    return event.Option == TIMING_MARK &&
           (event.What == Event::Kind::Will || event.What == Event::Kind::Wont);
  }

  // Tries TIMING-MARK, then a SET-BAUDRATE query, and keeps the first the server answers; one
  // that answers neither is paced by the TCP acknowledgement. Said once. A server that does not
  // acknowledge the byte at all has stopped answering, within the limit as on any link.
  bool FindInBandAnswer() {
    if (!Link().WaitUntilAcknowledged(kAcknowledgementLimitMs)) return false;
    for (const Mark mark : {Mark::TimingMark, Mark::SpeedQuery}) {
      if (mark == Mark::SpeedQuery && !ControlsTheLine()) continue;
      InBand = mark;
      if (SendAll(ProbeAfterWrite()) && AwaitAnswer(kDeviceServerAnswerMs)) {
        Note(Address().Text + ": the device server answers " + ProbeWords(mark) +
             " after each command byte: the pause before the next counts from that answer, "
             "whatever lies between");
        return true;
      }
      if (Closed()) return false;
      MarksOutstanding.clear();
    }
    InBand = Mark::None;
    Note(Address().Text +
         ": the device server answers nothing in-band after a command byte: the pause before "
         "the next counts from the TCP acknowledgement, which a tunnel or proxy on the way gives "
         "too early");
    return true;
  }

  // An answer in-band that does not come is no lost connection while the transport still
  // acknowledges the byte: the server answers that probe no more (an option table that took it
  // for a negotiation, a server that answers only some), and the next kind paces the bytes for
  // the rest of the capture. Never back to the kind that failed: its late answer would be taken
  // for the next byte's. Within the limit a byte's acknowledgement has on any link.
  bool AwaitAnswerOrFallBack() {
    const std::uint32_t start = TickCount();
    if (AwaitAnswer(kDeviceServerAnswerMs)) return true;
    if (Closed()) return false;
    const auto left = [&] {
      return kAcknowledgementLimitMs - std::min(kAcknowledgementLimitMs, TickCount() - start);
    };
    if (!Link().WaitUntilAcknowledged(left())) return false;
    const Mark failed = InBand;
    MarksOutstanding.clear();
    // The round trips of the kind that failed say nothing of the next kind's moment.
    ForgetRoundTrips();
    const std::string stopped = Address().Text + ": the device server stopped answering " +
                                ProbeWords(failed) + " after a command byte: the pause before " +
                                "the next counts from ";
    if (failed == Mark::TimingMark && ControlsTheLine()) {
      InBand = Mark::SpeedQuery;
      if (SendAll(ProbeAfterWrite()) && AwaitAnswer(std::min(left(), kDeviceServerAnswerMs))) {
        Note(stopped + "its answer to a SET-BAUDRATE query from now on");
        return true;
      }
      if (Closed()) return false;
    }
    InBand = Mark::None;
    Note(stopped +
         "the TCP acknowledgement from now on, which a tunnel or proxy on the way gives too early");
    return true;
  }

  static std::string ProbeWords(Mark mark) {
    return mark == Mark::TimingMark ? "a Telnet TIMING-MARK" : "a SET-BAUDRATE query";
  }

  // Waits up to `ms` for the answer to the probe sent behind the byte just written, a round
  // trip seen when it comes (a TIMING-MARK's in AnswerCommands), counted from the probe's send.
  bool AwaitAnswer(std::uint32_t ms) {
    if (InBand == Mark::TimingMark) {
      AwaitUntil(ms, [this] { return MarksOutstanding.empty(); });
      return MarksOutstanding.empty();
    }
    AwaitUntil(ms, [this] { return SpeedAnswer.has_value(); });
    if (!SpeedAnswer) return false;
    RoundTripSeen(TickCount() - QuerySentAt);
    return true;
  }

  // The Com Port Control requests that set the line as `dcb` asks: all of them the first time,
  // afterwards those that changed.
  static std::string LineRequests(const DCB& dcb, const DCB& before, bool first) {
    std::string requests;
    if (first || dcb.BaudRate != before.BaudRate) {
      requests += ComPortRequest(SET_BAUDRATE, FourBytes(dcb.BaudRate));
    }
    if (first || dcb.ByteSize != before.ByteSize) {
      requests += ComPortRequest(SET_DATASIZE, DataSizeOf(dcb.ByteSize));
    }
    if (first || dcb.Parity != before.Parity) {
      requests += ComPortRequest(SET_PARITY, ParityOf(dcb.Parity));
    }
    if (first || dcb.StopBits != before.StopBits) {
      requests += ComPortRequest(SET_STOPSIZE, StopSizeOf(dcb.StopBits));
    }
    const bool hardwareFlow = HardwareFlow(dcb);
    if (first || SoftwareFlow(dcb) != SoftwareFlow(before) ||
        hardwareFlow != HardwareFlow(before)) {
      requests += ComPortRequest(SET_CONTROL, FlowControlOf(dcb));
    }
    if (first || dcb.fDtrControl != before.fDtrControl) {
      requests += ComPortRequest(
          SET_CONTROL, dcb.fDtrControl == DTR_CONTROL_DISABLE ? Control::DtrOff : Control::DtrOn);
    }
    if (!hardwareFlow && (first || dcb.fRtsControl != before.fRtsControl)) {
      requests += ComPortRequest(
          SET_CONTROL, dcb.fRtsControl == RTS_CONTROL_DISABLE ? Control::RtsOff : Control::RtsOn);
    }
    return requests;
  }

  // The server's negotiation, answered as the option table says (only where it changes what
  // was agreed, so that a server that repeats itself is never answered in a loop); whether the
  // line is controlled is decided by the server's first word on the Com Port Control option.
  void Answer(const Event& event) {
    using Kind = Event::Kind;
    if (event.What == Kind::Command) return;
    if (event.What == Kind::Subnegotiation) {
      TakeComPortAnswer(event);
      return;
    }
    if (event.Option == COM_PORT_OPTION) {
      if (event.What == Kind::Do && !ComPort) ComPort = true;
      if (event.What == Kind::Dont && ComPort.value_or(true)) {
        ComPort = false;
        Note(Address().Text +
             ": the device server refused the Com Port Control option (RFC 2217): "
             "used as a raw link, without line settings");
      }
    }
    const std::string answer = Options.Received(event.What, event.Option);
    if (!answer.empty()) SendAll(answer);
  }

  // Of the server's Com Port Control answers only the speed's is awaited.
  void TakeComPortAnswer(const Event& event) {
    if (event.Option != COM_PORT_OPTION || event.Payload.empty() || event.Cut) return;
    if (static_cast<unsigned char>(event.Payload[0]) == kServerAnswer + SET_BAUDRATE) {
      SpeedAnswer = event.Payload.substr(1);
    }
  }

  // The server's answer to SET-BAUDRATE is advice: another speed, or none, is said.
  void AwaitSpeedAnswer(DWORD asked) {
    AwaitUntil(kDeviceServerAnswerMs, [this] { return SpeedAnswer.has_value(); });
    if (Closed()) return;
    const std::string unconfirmed =
        Address().Text + ": the device server did not confirm " + std::to_string(asked) + " baud";
    if (!SpeedAnswer) {
      Note(unconfirmed);
      return;
    }
    // A speed is four bytes: any other answer confirms nothing, and guessing a speed from it
    // would tell the operator something the server never said.
    if (SpeedAnswer->size() != 4) {
      const std::string answered =
          SpeedAnswer->empty()
              ? std::string("no value")
              : std::to_string(SpeedAnswer->size()) + " bytes (" + HexBytes(*SpeedAnswer) + ")";
      Note(unconfirmed + ": it answered with " + answered + ", not a speed of four bytes");
      return;
    }
    const std::uint32_t set = ValueOfFourBytes(*SpeedAnswer);
    if (set != 0) LineBaud = set;
    if (set != asked) {
      Note(Address().Text + ": the device server set " + std::to_string(set) + " baud, not " +
           std::to_string(asked));
    }
  }

  std::optional<bool> ComPort;  // the server took up the option; nothing yet: not known
  // Each option's state both ways; TIMING-MARK's answers are the pacing's, outside it.
  OptionTable Options = ClientOptions();
  // The server's last answer to SET-BAUDRATE, none since the last request.
  std::optional<std::string> SpeedAnswer;
  telnet::Decoder Decoder;
  std::vector<Event> Events;
  // The stream sent, decoded for the line's events only.
  telnet::Decoder SentStream;
  // The line's speed as set and confirmed.
  DWORD LineBaud = 9600;
  Mark InBand = Mark::NotKnown;
  std::uint32_t QuerySentAt = 0;
  // When each DO TIMING-MARK not yet answered was sent, oldest first.
  struct OutstandingMark {
    std::uint32_t SentAt;
    std::uint64_t DataBefore;  // the logger's bytes that had come when it was sent
  };
  std::deque<OutstandingMark> MarksOutstanding;
};

}  // namespace

std::unique_ptr<CommDevice> OpenRfc2217Device(const NetworkAddress& address,
                                              std::unique_ptr<NetConnection> connection,
                                              DeviceFailure& failure) {
  auto device = std::make_unique<Rfc2217Device>(address, std::move(connection));
  if (device->Start()) return device;
  failure = device->Failure();
  return nullptr;
}

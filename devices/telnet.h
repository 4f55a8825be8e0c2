// The Telnet stream of a device server in RFC 2217 mode (RFC 854, RFC 2217): data with IAC
// doubled, option negotiation (WILL, WONT, DO, DONT), and subnegotiations, of which the
// Com Port Control option's (44) carries the settings of the serial line. The decoder takes
// the stream a piece at a time, however the pieces split a command, and keeps no more than a
// subnegotiation's worth of it. The option table keeps each option's state both ways as RFC 1143
// does, and answers the server's negotiation only where it changes that state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace telnet {

// RFC 854's commands, each after an IAC.
enum Command : unsigned char {
  SE = 240,
  NOP = 241,
  DATA_MARK = 242,
  BREAK_SIGNAL = 243,
  INTERRUPT_PROCESS = 244,
  ABORT_OUTPUT = 245,
  ARE_YOU_THERE = 246,
  ERASE_CHARACTER = 247,
  ERASE_LINE = 248,
  GO_AHEAD = 249,
  SB = 250,
  WILL = 251,
  WONT = 252,
  DO = 253,
  DONT = 254,
  IAC = 255,
};

// The options this client negotiates or is offered (RFC 856, 857, 858, 860, 2217).
enum Option : unsigned char {
  BINARY = 0,
  ECHO_OPTION = 1,
  SUPPRESS_GO_AHEAD = 3,
  TIMING_MARK = 6,
  COM_PORT_OPTION = 44,
};

// The client's commands of the Com Port Control option; the server answers with the same
// number plus 100.
enum ComPortCommand : unsigned char {
  SIGNATURE = 0,
  SET_BAUDRATE = 1,
  SET_DATASIZE = 2,
  SET_PARITY = 3,
  SET_STOPSIZE = 4,
  SET_CONTROL = 5,
  NOTIFY_LINESTATE = 6,
  NOTIFY_MODEMSTATE = 7,
  FLOWCONTROL_SUSPEND = 8,
  FLOWCONTROL_RESUME = 9,
  SET_LINESTATE_MASK = 10,
  SET_MODEMSTATE_MASK = 11,
  PURGE_DATA = 12,
};
inline constexpr unsigned char kServerAnswer = 100;

// The values of the Com Port Control commands. 0 asks the server for the setting it has, for
// SET-BAUDRATE as for the others.
inline constexpr std::uint32_t kAskBaudRate = 0;
enum class DataSize : unsigned char { Ask = 0, Five = 5, Six = 6, Seven = 7, Eight = 8 };
enum class Parity : unsigned char { Ask = 0, None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };
enum class StopSize : unsigned char { Ask = 0, One = 1, Two = 2, OneAndHalf = 3 };
enum class Control : unsigned char {
  AskFlow = 0,
  NoFlow = 1,
  XonXoffFlow = 2,
  HardwareFlow = 3,
  AskBreak = 4,
  BreakOn = 5,
  BreakOff = 6,
  AskDtr = 7,
  DtrOn = 8,
  DtrOff = 9,
  AskRts = 10,
  RtsOn = 11,
  RtsOff = 12,
  AskInboundFlow = 13,
  InboundNoFlow = 14,
  InboundXonXoffFlow = 15,
  InboundHardwareFlow = 16,
  DcdFlow = 17,
  InboundDtrFlow = 18,
  DsrFlow = 19,
};
// Which of the server's buffers PURGE-DATA empties: what the serial line received, what it
// is still to transmit, or both.
enum class Purge : unsigned char { Received = 1, ToTransmit = 2, Both = 3 };

// A subnegotiation longer than this is no answer the client waits for: the rest of it is
// dropped (and counted), so that a server cannot make the client keep an endless one.
inline constexpr std::size_t kLongestSubnegotiation = 256;

struct Event {
  enum class Kind { Will, Wont, Do, Dont, Subnegotiation, Command };
  Kind What = Kind::Command;
  unsigned char Option = 0;  // the option; for a Command its code (NOP, AYT, ...)
  std::string Payload;       // a subnegotiation's bytes after the option, IAC IAC as one
  bool Cut = false;          // the subnegotiation was longer than kLongestSubnegotiation
};

class Decoder {
 public:
  // Takes the next piece of the stream: its data bytes are appended to `data`, the commands
  // it completes to `events`.
  void Feed(std::string_view bytes, std::string& data, std::vector<Event>& events);
  // Bytes of the stream that were commands, not data (for a server that floods them).
  std::uint64_t CommandBytes() const { return Commands; }

 private:
  enum class State { Data, Iac, Verb, Sub, SubOption, SubIac };
  State At = State::Data;
  unsigned char Verb = 0;
  Event Pending;
  std::uint64_t Commands = 0;
};

// RFC 1143's state of one side of an option (its "Q method"): enabled or not, or a request of
// the client's not answered yet. The queue bit (`Opposite`) holds a change of mind while that
// answer is awaited: once it comes, the opposite is asked. Answering only what changes the
// state is what keeps two parties from answering each other's answers for ever.
enum class OptionState : unsigned char { No, Yes, WantNo, WantYes };

struct OptionSide {
  OptionState State = OptionState::No;
  bool Opposite = false;  // the queue bit
  bool Accepts = false;   // enabled when the other party asks for it
  // A WONT or DONT was sent for it. A request the client does not accept is refused once:
  // a party that asks again and again is not answered again and again.
  bool SaidNo = false;
};

// One option both ways: the client's side ("us": WILL and WONT sent, DO and DONT received) and
// the server's ("him": DO and DONT sent, WILL and WONT received).
struct OptionRecord {
  OptionSide Us, Him;
};

enum class Side { Us, Him };

// Every option's record, and the bytes that answer the other party's negotiation.
class OptionTable {
 public:
  // `side` of `option` is enabled when the other party asks.
  void Accept(Side side, unsigned char option);
  // Asks for `side` of `option` on or off: the bytes to send, none when it is so already or
  // asked already.
  std::string Ask(Side side, unsigned char option, bool on);
  // The answer to the other party's WILL, WONT, DO or DONT: the bytes to send, often none.
  std::string Received(Event::Kind verb, unsigned char option);
  bool Enabled(Side side, unsigned char option) const;

  OptionRecord& operator[](unsigned char option) { return Records[option]; }
  const OptionRecord& operator[](unsigned char option) const { return Records[option]; }

 private:
  std::array<OptionRecord, 256> Records{};
};

// A command of the stream in words, for a trace of the wire: "DO TIMING-MARK",
// "SB COM-PORT-OPTION SET-BAUDRATE 9600", the server's answers "SET-BAUDRATE answer 9600"; an
// option or command without a name by its number.
std::string Described(const Event& event);

// `data` as it travels in the stream: every 0xFF doubled.
std::string Escaped(std::string_view data);
// IAC `verb` `option`.
std::string Negotiation(Command verb, unsigned char option);
// IAC SB COM-PORT-OPTION `command` `value` IAC SE, the value escaped.
std::string ComPortRequest(unsigned char command, std::string_view value);
// The same with a one-byte value: ComPortRequest(SET_CONTROL, Control::DtrOn).
template <typename Value>
requires std::is_enum_v<Value> std::string ComPortRequest(unsigned char command, Value value) {
  return ComPortRequest(command, std::string(1, static_cast<char>(value)));
}
// A 32-bit value in network order, as SET-BAUDRATE carries it.
std::string FourBytes(std::uint32_t value);
// The value of a four-byte answer; 0 when it has another length.
std::uint32_t ValueOfFourBytes(std::string_view bytes);

}  // namespace telnet

// The Telnet stream of a device server in RFC 2217 mode (RFC 854, RFC 2217): data with IAC
// doubled, option negotiation (WILL, WONT, DO, DONT), and subnegotiations, of which the
// Com Port Control option's (44) carries the settings of the serial line. The decoder takes
// the stream a piece at a time, however the pieces split a command, and keeps no more than a
// subnegotiation's worth of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telnet {

inline constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                               SE = 240;
inline constexpr unsigned char BINARY = 0, ECHO_OPTION = 1, SUPPRESS_GO_AHEAD = 3, TIMING_MARK = 6,
                               COM_PORT_OPTION = 44;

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

// A command of the stream in words, for a trace of the wire: "DO TIMING-MARK",
// "SB COM-PORT-OPTION SET-BAUDRATE 9600", the server's answers "SET-BAUDRATE answer 9600"; an
// option or command without a name by its number.
std::string Described(const Event& event);

// `data` as it travels in the stream: every 0xFF doubled.
std::string Escaped(std::string_view data);
// IAC `verb` `option`.
std::string Negotiation(unsigned char verb, unsigned char option);
// IAC SB COM-PORT-OPTION `command` `value` IAC SE, the value escaped.
std::string ComPortRequest(unsigned char command, std::string_view value);
// A 32-bit value in network order, as SET-BAUDRATE carries it.
std::string FourBytes(std::uint32_t value);
// The value of a four-byte answer; 0 when it has another length.
std::uint32_t ValueOfFourBytes(std::string_view bytes);

}  // namespace telnet

/*
 * Turns a Telnet byte stream into data and events, decides the answers to option negotiation, and
 * builds the byte sequences that go out. Received bytes pass through Decoder::Feed; a WILL, WONT,
 * DO or DONT event then goes to OptionTable::Received, whose result is what must be sent back. Ask
 * starts a negotiation from this side and shares the same records, so its later answer is matched
 * by state alone. Nothing here sends: a caller that drops a returned string leaves the table ahead
 * of what the other party has heard. Described serves only to put events into words.
 */
#include "devices/telnet.h"

namespace telnet {

// A state machine whose state lives in the object, so a command may be split between calls at any
// byte. FF FD 2C goes Data, Iac, Verb and back to Data, and gives one Do event for option 44 with
// three bytes counted as commands. Both outputs are only appended to; the order between data and
// events within one piece is not kept.
void Decoder::Feed(std::string_view bytes, std::string& data, std::vector<Event>& events) {
  for (const char signedByte : bytes) {
    const auto byte = static_cast<unsigned char>(signedByte);
    // Counts each byte that arrives inside a command. The IAC that opens one arrives in state Data
    // and is counted in its own branch.
    if (At != State::Data) ++Commands;
    switch (At) {
      case State::Data:
        if (byte == IAC) {
          At = State::Iac;
          ++Commands;
        } else {
          data.push_back(signedByte);
        }
        break;
      case State::Iac:
        if (byte == IAC) {
          // A data byte 0xFF, doubled in the stream.
          data.push_back(signedByte);
          // Takes back the count made for this byte at the top of the loop. Of the pair FF FF one
          // byte is thus counted as a command and one is data.
          --Commands;
          At = State::Data;
        } else if (byte >= WILL && byte <= DONT) {
          Verb = byte;
          At = State::Verb;
        } else if (byte == SB) {
          // Starts from a fresh event, so no payload or Cut mark of an earlier subnegotiation is
          // carried over.
          Pending = Event{Event::Kind::Subnegotiation, 0, {}, false};
          At = State::SubOption;
        } else {
          events.push_back({Event::Kind::Command, byte, {}, false});
          At = State::Data;
        }
        break;
      case State::Verb: {
        const Event::Kind kind = Verb == WILL   ? Event::Kind::Will
                                 : Verb == WONT ? Event::Kind::Wont
                                 : Verb == DO   ? Event::Kind::Do
                                                : Event::Kind::Dont;
        events.push_back({kind, byte, {}, false});
        At = State::Data;
        break;
      }
      case State::SubOption:
        Pending.Option = byte;
        At = State::Sub;
        break;
      case State::Sub:
        if (byte == IAC) {
          At = State::SubIac;
        } else if (Pending.Payload.size() < kLongestSubnegotiation) {
          Pending.Payload.push_back(signedByte);
        } else {
          // The byte is dropped but the state stays, so the closing IAC SE is still found. A
          // payload of 300 bytes ends as an event with the first 256 and Cut set.
          Pending.Cut = true;
        }
        break;
      case State::SubIac:
        if (byte == SE) {
          events.push_back(std::move(Pending));
          // A moved-from event has unspecified contents, so it is replaced at once.
          Pending = Event{};
          At = State::Data;
        } else {
          // IAC IAC is a 0xFF of the subnegotiation; any other command inside one is taken
          // as its end by some servers: here the byte is kept and the subnegotiation goes on.
          if (Pending.Payload.size() < kLongestSubnegotiation) {
            Pending.Payload.push_back(static_cast<char>(byte));
          } else {
            Pending.Cut = true;
          }
          At = State::Sub;
        }
        break;
    }
  }
}

std::string Escaped(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (const char c : data) {
    out.push_back(c);
    // The cast matters where char is signed: 0xFF would then be -1 and never equal IAC. FF 01
    // becomes FF FF 01.
    if (static_cast<unsigned char>(c) == IAC) out.push_back(c);
  }
  return out;
}

namespace {

// The words are put together with append: "text" + std::string sets off a false -Wrestrict in
// GCC 12.
std::string Joined(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined.append(second);
  return joined;
}

std::string OptionName(unsigned char option) {
  switch (option) {
    case BINARY:
      return "BINARY";
    case ECHO_OPTION:
      return "ECHO";
    case SUPPRESS_GO_AHEAD:
      return "SUPPRESS-GO-AHEAD";
    case TIMING_MARK:
      return "TIMING-MARK";
    case COM_PORT_OPTION:
      return "COM-PORT-OPTION";
    default:
      return Joined("option ", std::to_string(option));
  }
}

std::string CommandName(unsigned char command) {
  static constexpr const char* kNames[] = {
      "NOP",           "DATA-MARK",       "BREAK",      "INTERRUPT-PROCESS", "ABORT-OUTPUT",
      "ARE-YOU-THERE", "ERASE-CHARACTER", "ERASE-LINE", "GO-AHEAD"};
  // The table starts at NOP (241) and follows the codes without a gap: 243 takes index 2, "BREAK".
  // Codes outside the range, such as a stray SE, are shown by number.
  if (command >= NOP && command <= GO_AHEAD) return kNames[command - NOP];
  return Joined("command ", std::to_string(command));
}

// An answer's code is brought back to the request's by taking off 100, so one table serves both:
// 101 gives "SET-BAUDRATE answer", 120 gives "command 20 answer", and 99 is still a request,
// "command 99".
std::string ComPortCommandName(unsigned char command) {
  static constexpr const char* kNames[] = {
      "SIGNATURE",           "SET-BAUDRATE",       "SET-DATASIZE",       "SET-PARITY",
      "SET-STOPSIZE",        "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
      "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
      "PURGE-DATA"};
  const bool answer = command >= kServerAnswer;
  const unsigned char own = answer ? static_cast<unsigned char>(command - kServerAnswer) : command;
  const std::string name =
      own <= PURGE_DATA ? std::string(kNames[own]) : Joined("command ", std::to_string(own));
  return answer ? Joined(name, " answer") : name;
}

// A value of the Com Port Control option: the speed as a number, a signature as its length
// (its text is the server's), other values byte by byte.
std::string ComPortValue(unsigned char command, std::string_view value) {
  const unsigned char own =
      command >= kServerAnswer ? static_cast<unsigned char>(command - kServerAnswer) : command;
  // The bytes 0 0 37 128 show as 9600. A speed of any other length falls through to the list of
  // bytes, so a malformed answer stays visible in the trace.
  if (own == SET_BAUDRATE && value.size() == 4) return std::to_string(ValueOfFourBytes(value));
  if (own == SIGNATURE) return Joined(Joined("(", std::to_string(value.size())), " bytes)");
  std::string shown;
  // At most 16 bytes are listed, which keeps a trace line short whatever the server sends.
  for (const char c : value.substr(0, 16)) {
    if (!shown.empty()) shown.push_back(' ');
    shown.append(std::to_string(static_cast<unsigned char>(c)));
  }
  if (value.size() > 16) shown.append(" ...");
  return shown;
}

}  // namespace

std::string Described(const Event& event) {
  switch (event.What) {
    case Event::Kind::Will:
      return Joined("WILL ", OptionName(event.Option));
    case Event::Kind::Wont:
      return Joined("WONT ", OptionName(event.Option));
    case Event::Kind::Do:
      return Joined("DO ", OptionName(event.Option));
    case Event::Kind::Dont:
      return Joined("DONT ", OptionName(event.Option));
    case Event::Kind::Command:
      return CommandName(event.Option);
    case Event::Kind::Subnegotiation:
      break;
  }
  std::string words = Joined("SB ", OptionName(event.Option));
  // The payload must hold at least the command byte before it is read; an empty one is shown as
  // "(0 bytes)" by the other branch.
  if (event.Option == COM_PORT_OPTION && !event.Payload.empty()) {
    const auto command = static_cast<unsigned char>(event.Payload[0]);
    words.append(" ").append(ComPortCommandName(command));
    const std::string value = ComPortValue(command, std::string_view(event.Payload).substr(1));
    if (!value.empty()) words.append(" ").append(value);
  } else {
    words.append(" (").append(std::to_string(event.Payload.size())).append(" bytes)");
  }
  if (event.Cut) words.append(", cut");
  return words;
}

std::string Negotiation(Command verb, unsigned char option) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

namespace {

// The verbs one side is negotiated with: the client's side with WILL and WONT, the server's
// with DO and DONT.
struct Verbs {
  Command Agree, Refuse;
};

// The same pair serves for asking and for answering: Agree also asks for an option on, Refuse also
// asks for it off. On the wire a request and an answer look alike, and only the recorded state
// tells them apart.
Verbs VerbsOf(Side side) { return side == Side::Us ? Verbs{WILL, WONT} : Verbs{DO, DONT}; }

std::string Said(OptionSide& side, Command verb, Verbs verbs, unsigned char option) {
  // Set for each refusal that goes out, including a request to turn the option off. AskedOn reads
  // it to stay silent when an option that is not accepted is asked for again.
  if (verb == verbs.Refuse) side.SaidNo = true;
  return Negotiation(verb, option);
}

// The other party asks for the option on (WILL or DO).
std::string AskedOn(OptionSide& side, Verbs verbs, unsigned char option) {
  switch (side.State) {
    case OptionState::No:
      if (side.Accepts) {
        side.State = OptionState::Yes;
        return Said(side, verbs.Agree, verbs, option);
      }
      return side.SaidNo ? std::string() : Said(side, verbs.Refuse, verbs, option);
    case OptionState::Yes:
      return {};
    case OptionState::WantNo:
      // Our refusal answered by an acceptance: taken as the refusal's answer, the party broke
      // the rule, and it is not answered (which could start a loop).
      side.State = side.Opposite ? OptionState::Yes : OptionState::No;
      side.Opposite = false;
      return {};
    case OptionState::WantYes:
      // The agreement answers our own request, so replying would only prompt another answer.
      if (!side.Opposite) {
        side.State = OptionState::Yes;
        return {};
      }
      // The other party agreed, but the option was asked off meanwhile. That queued wish goes out
      // now as a new request, and the bit is cleared because it has been spent.
      side.State = OptionState::WantNo;
      side.Opposite = false;
      return Said(side, verbs.Refuse, verbs, option);
  }
  return {};
}

// The other party asks for the option off, or refuses it (WONT or DONT).
std::string AskedOff(OptionSide& side, Verbs verbs, unsigned char option) {
  switch (side.State) {
    case OptionState::No:
      return {};
    case OptionState::Yes:
      // An option that was on must be given up when the other party says so, whatever Accepts
      // holds; the refusal confirms it.
      side.State = OptionState::No;
      return Said(side, verbs.Refuse, verbs, option);
    case OptionState::WantNo:
      if (!side.Opposite) {
        side.State = OptionState::No;
        return {};
      }
      // Our request to turn it off is confirmed, and the option was wanted again meanwhile: it is
      // asked for anew.
      side.State = OptionState::WantYes;
      side.Opposite = false;
      return Said(side, verbs.Agree, verbs, option);
    case OptionState::WantYes:
      side.State = OptionState::No;
      // The refusal already gives what the queued change wanted, so there is nothing left to ask.
      if (side.Opposite) {
        side.Opposite = false;
        return {};
      }
      // The refusal of the client's own request is acknowledged, as RFC 854's parties expect;
      // a party that keeps to RFC 1143 ignores it, being at No already.
      return Said(side, verbs.Refuse, verbs, option);
  }
  return {};
}

}  // namespace

void OptionTable::Accept(Side side, unsigned char option) {
  (side == Side::Us ? Records[option].Us : Records[option].Him).Accepts = true;
}

// At most one request per side of an option is under way; a change of mind only sets the queue
// bit. Ask on sends WILL, and Ask off before the answer sends nothing. The DO that then arrives
// makes AskedOn send WONT, and the DONT after it ends at No. Accepts plays no part here: it
// governs only what the other party starts.
std::string OptionTable::Ask(Side which, unsigned char option, bool on) {
  OptionSide& side = which == Side::Us ? Records[option].Us : Records[option].Him;
  const Verbs verbs = VerbsOf(which);
  switch (side.State) {
    case OptionState::No:
      if (!on) return {};
      side.State = OptionState::WantYes;
      return Said(side, verbs.Agree, verbs, option);
    case OptionState::Yes:
      if (on) return {};
      side.State = OptionState::WantNo;
      return Said(side, verbs.Refuse, verbs, option);
    case OptionState::WantNo:
      // Asked already, or the opposite queued for when the answer comes.
      side.Opposite = on;
      return {};
    case OptionState::WantYes:
      // Asking for on again while on is awaited clears a queued off, so the last call wins.
      side.Opposite = !on;
      return {};
  }
  return {};
}

// WILL and WONT speak of the sender's side and DO and DONT of ours, which picks the record and the
// verbs of the answer. Other kinds of event change nothing and give no bytes.
std::string OptionTable::Received(Event::Kind verb, unsigned char option) {
  OptionRecord& record = Records[option];
  switch (verb) {
    case Event::Kind::Will:
      return AskedOn(record.Him, VerbsOf(Side::Him), option);
    case Event::Kind::Wont:
      return AskedOff(record.Him, VerbsOf(Side::Him), option);
    case Event::Kind::Do:
      return AskedOn(record.Us, VerbsOf(Side::Us), option);
    case Event::Kind::Dont:
      return AskedOff(record.Us, VerbsOf(Side::Us), option);
    default:
      return {};
  }
}

bool OptionTable::Enabled(Side side, unsigned char option) const {
  const OptionRecord& record = Records[option];
  // A request still unanswered, in either direction, counts as not enabled.
  return (side == Side::Us ? record.Us : record.Him).State == OptionState::Yes;
}

std::string ComPortRequest(unsigned char command, std::string_view value) {
  std::string out = {static_cast<char>(IAC), static_cast<char>(SB),
                     static_cast<char>(COM_PORT_OPTION), static_cast<char>(command)};
  // Only the value is escaped: a 0xFF in it would otherwise be read as the start of IAC SE.
  // SET_CONTROL with DtrOn gives FF FA 2C 05 08 FF F0.
  out += Escaped(value);
  out += static_cast<char>(IAC);
  out += static_cast<char>(SE);
  return out;
}

std::string FourBytes(std::uint32_t value) {
  // Each cast keeps the low eight bits, so the shifts need no masks: 115200 is 0x0001C200 and goes
  // as 00 01 C2 00.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::uint32_t ValueOfFourBytes(std::string_view bytes) {
  // A caller cannot tell a wrong length from a real value of 0.
  if (bytes.size() != 4) return 0;
  std::uint32_t value = 0;
  // Without the cast a byte such as 0x80 would be sign-extended where char is signed, and its ones
  // would overwrite the higher bytes.
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace telnet

// The network device against a scripted device server in simulated time: the negotiation, the
// line's settings and the server's answers as advice, data 0xFF both ways, a server that
// refuses, closes, stops acknowledging or floods; and a whole capture across a link whose delay
// varies, judged at the server's serial port.
#include "devices/network_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "devices/telnet.h"
#include "serial/comm.h"
#include "serial/commport.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/whole_file.h"
#include "text/quoted_name.h"

namespace {

namespace fs = std::filesystem;
using namespace telnet;

std::string Bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (const unsigned v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// The last failure's words, after the name of the device they belong to, if any.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::pair<unsigned char, std::string> Request(unsigned char command, std::string value) {
  return {command, std::move(value)};
}

NetworkAddress AddressOf(const std::string& text) {
  std::string error;
  return *ParseNetworkAddress(text, error);
}

const std::string kServer = "rfc2217://site-4.example:7001";
const std::string kRawServer = "tcp://site-4.example:7002";

// A device server in RFC 2217 mode as a script: it takes up the option (or refuses it, or
// says nothing), answers SET-BAUDRATE (with the speed asked, another or none), and passes the
// data bytes to its serial port, IAC IAC as one byte.
class Rfc2217Script {
 public:
  enum class Option { Takes, Refuses, Silent };

  explicit Rfc2217Script(ScriptedServer& server) : Server(server) {
    Server.OnPiece = [this](const ScriptedServer::Piece& piece) { Take(piece); };
  }

  Option Answer = Option::Takes;
  std::optional<std::uint32_t> SpeedAnswer;     // the speed said back; nothing: the speed asked
  std::optional<std::string> SpeedAnswerBytes;  // said back as they are, of any length
  bool AnswersSpeed = true;
  std::uint32_t AnswerDelayMs = 5;
  // Each data byte at the serial port, with the tick it left the server.
  std::vector<std::pair<std::uint32_t, unsigned char>> Serial;
  std::function<void(std::uint32_t at, unsigned char byte)> OnSerialByte;
  std::vector<std::pair<unsigned char, std::string>> Requests;
  std::uint32_t Speed = 0;
  int OptionAnswers = 0;

 private:
  void Take(const ScriptedServer::Piece& piece) {
    std::string data;
    std::vector<Event> events;
    Decoder.Feed(piece.Bytes, data, events);
    for (const Event& event : events) Handle(event, piece.At);
    for (const char c : data) {
      Serial.emplace_back(piece.At, static_cast<unsigned char>(c));
      if (OnSerialByte) OnSerialByte(piece.At, static_cast<unsigned char>(c));
    }
  }

  void Handle(const Event& event, std::uint32_t at) {
    const std::uint32_t answerAt = at + AnswerDelayMs;
    if (event.What == Event::Kind::Will && event.Option == COM_PORT_OPTION) {
      if (Answer == Option::Silent || OptionAnswers++ > 0) return;
      Server.SendAt(answerAt, Negotiation(Answer == Option::Takes ? DO : DONT, COM_PORT_OPTION));
      return;
    }
    if (event.What != Event::Kind::Subnegotiation || event.Option != COM_PORT_OPTION) return;
    const auto command = static_cast<unsigned char>(event.Payload[0]);
    const std::string value = event.Payload.substr(1);
    Requests.emplace_back(command, value);
    if (command == SET_BAUDRATE) {
      Speed = ValueOfFourBytes(value);
      if (!AnswersSpeed) return;
      Server.SendAt(
          answerAt,
          ComPortRequest(kServerAnswer + SET_BAUDRATE,
                         SpeedAnswerBytes.value_or(FourBytes(SpeedAnswer.value_or(Speed)))));
      if (SpeedAnswer) Speed = *SpeedAnswer;
    } else if (command != SET_CONTROL) {
      Server.SendAt(answerAt, ComPortRequest(kServerAnswer + command, value));
    }
  }

  ScriptedServer& Server;
  telnet::Decoder Decoder;
};

comm::DCB LoggerSettings(comm::DWORD baudRate) {
  comm::DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = baudRate;
  dcb.fBinary = 1;
  dcb.fDtrControl = comm::DTR_CONTROL_ENABLE;
  dcb.fRtsControl = comm::RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  dcb.Parity = comm::NOPARITY;
  dcb.StopBits = comm::ONESTOPBIT;
  return dcb;
}

// A read that ends once the line has been quiet for 50 ms after a byte, within a second.
comm::COMMTIMEOUTS ShortReads() {
  comm::COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutConstant = 1000;
  return timeouts;
}

class NetworkDeviceTest : public testing::Test {
 protected:
  std::unique_ptr<CommDevice> Open(const std::string& address = kServer) {
    return OpenNetworkDevice(AddressOf(address), std::make_unique<ScriptedConnection>(Server));
  }
  std::unique_ptr<CommDevice> OpenAndSet(comm::DWORD baudRate = 9600) {
    auto device = Open();
    if (device && !device->SetState(LoggerSettings(baudRate))) return nullptr;
    return device;
  }
  std::string ReadAll(CommDevice& device) {
    std::string got;
    char buffer[512];
    comm::DWORD read = 0;
    while (device.Read(buffer, sizeof buffer, read, ShortReads()) && read > 0) {
      got.append(buffer, read);
    }
    return got;
  }

  ScopedFakeClock Time;
  ScriptedServer Server{Time.Fake};
  Rfc2217Script Script{Server};
};

TEST_F(NetworkDeviceTest, OffersTheOptionAndSetsTheLineAsTheLoggerNeedsIt) {
  auto device = OpenAndSet();
  ASSERT_TRUE(device) << comm::LastCommErrorText();
  const std::string opening = Server.Received.front().Bytes;
  EXPECT_EQ(opening.substr(0, 3), Negotiation(WILL, COM_PORT_OPTION));
  EXPECT_NE(opening.find(Negotiation(DO, BINARY)), std::string::npos);
  EXPECT_NE(opening.find(Negotiation(WILL, BINARY)), std::string::npos);
  const std::vector<std::pair<unsigned char, std::string>> expected = {
      {SET_BAUDRATE, FourBytes(9600)}, {SET_DATASIZE, Bytes({8})}, {SET_PARITY, Bytes({1})},
      {SET_STOPSIZE, Bytes({1})},      {SET_CONTROL, Bytes({1})},  // no flow control
      {SET_CONTROL, Bytes({8})},                                   // DTR on
      {SET_CONTROL, Bytes({11})},                                  // RTS on
  };
  EXPECT_EQ(Script.Requests, expected);
  EXPECT_TRUE(device->TakeNotes().empty()) << "the server took everything";

  // The fallback speed: only the speed is asked again.
  Script.Requests.clear();
  ASSERT_TRUE(device->SetState(LoggerSettings(19200)));
  EXPECT_EQ(Script.Requests,
            (std::vector<std::pair<unsigned char, std::string>>{{SET_BAUDRATE, FourBytes(19200)}}));
  EXPECT_EQ(Script.Speed, 19200u);
  EXPECT_TRUE(device->TakeNotes().empty());

  ASSERT_TRUE(device->Purge(comm::PURGE_TXCLEAR));
  ASSERT_TRUE(device->Escape(comm::SETBREAK));
  ASSERT_TRUE(device->Escape(comm::CLRBREAK));
  EXPECT_EQ(Script.Requests.back(), Request(SET_CONTROL, Bytes({6})));
  EXPECT_EQ(Script.Requests[Script.Requests.size() - 3], Request(PURGE_DATA, Bytes({2})))
      << "PurgeTransmit: the server's buffer of what it is to send";
}

// The server's answer to a speed is advice: what it said, or that it said nothing, becomes a
// note; the line is used all the same, and a missing answer costs a bounded wait.
TEST_F(NetworkDeviceTest, TheSpeedAnswerIsAdviceSaidInANote) {
  struct Case {
    const char* Name;
    bool Answers;
    std::optional<std::uint32_t> Said;
    std::string Note;
    std::optional<std::string> SaidBytes = std::nullopt;
  };
  const std::string unconfirmed = kServer + ": the device server did not confirm 9600 baud";
  const std::vector<Case> cases = {
      {"the speed asked", true, std::nullopt, ""},
      {"another speed", true, 4800, kServer + ": the device server set 4800 baud, not 9600"},
      {"no answer", false, std::nullopt, unconfirmed},
      // An answer of another length carries no speed: it confirms nothing, and says what came.
      {"two bytes", true, std::nullopt,
       unconfirmed + ": it answered with 2 bytes (25 80), not a speed of four bytes",
       Bytes({0x25, 0x80})},
      {"no bytes", true, std::nullopt,
       unconfirmed + ": it answered with no value, not a speed of four bytes", ""},
      {"five bytes", true, std::nullopt,
       unconfirmed + ": it answered with 5 bytes (00 00 25 80 FF), not a speed of four bytes",
       Bytes({0, 0, 0x25, 0x80, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    script.AnswersSpeed = c.Answers;
    script.SpeedAnswer = c.Said;
    script.SpeedAnswerBytes = c.SaidBytes;
    auto device =
        OpenNetworkDevice(AddressOf(kServer), std::make_unique<ScriptedConnection>(server));
    ASSERT_TRUE(device);
    const std::uint32_t start = Time.Fake.Tick;
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    EXPECT_LE(Time.Fake.Tick - start, kDeviceServerAnswerMs + 2);
    const std::vector<std::string> notes = device->TakeNotes();
    EXPECT_EQ(notes, c.Note.empty() ? std::vector<std::string>{} : std::vector{c.Note});
    EXPECT_TRUE(device->TakeNotes().empty()) << "a note is told once";
  }
}

TEST_F(NetworkDeviceTest, AServerWithoutTheOptionIsARawLinkSaidOnce) {
  for (const auto answer : {Rfc2217Script::Option::Refuses, Rfc2217Script::Option::Silent}) {
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    script.Answer = answer;
    const std::uint32_t start = Time.Fake.Tick;
    auto device =
        OpenNetworkDevice(AddressOf(kServer), std::make_unique<ScriptedConnection>(server));
    ASSERT_TRUE(device);
    EXPECT_LE(Time.Fake.Tick - start, kDeviceServerAnswerMs + 2);
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    ASSERT_TRUE(device->SetState(LoggerSettings(19200)));
    EXPECT_TRUE(script.Requests.empty()) << "no settings asked of a server without the option";
    const std::vector<std::string> notes = device->TakeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("used as a raw link"), std::string::npos) << notes[0];
    EXPECT_EQ(notes[1], kServer +
                            ": the speed cannot be changed to 19200 baud over this link; the "
                            "device server's own stays");
    // Repeated refusals are not said again; the option is given up once.
    const std::size_t sent = server.Received.size();
    server.SendNow(Negotiation(DONT, COM_PORT_OPTION) + Negotiation(DONT, COM_PORT_OPTION));
    Time.Fake.Advance(1);
    comm::DWORD errors = 0;
    comm::COMSTAT status{};
    ASSERT_TRUE(device->ClearError(errors, status));
    std::string answers;
    for (std::size_t i = sent; i < server.Received.size(); ++i) answers += server.Received[i].Bytes;
    if (answer == Rfc2217Script::Option::Refuses) {
      EXPECT_TRUE(device->TakeNotes().empty());
      EXPECT_EQ(answers, "") << "the first refusal was answered when it came";
    } else {
      EXPECT_TRUE(device->TakeNotes().empty()) << "the silence was said already";
      EXPECT_EQ(answers, Negotiation(WONT, COM_PORT_OPTION));
    }
  }
}

TEST_F(NetworkDeviceTest, DataByte0xFFIsDoubledOnTheWayOutAndOneByteOnTheWayIn) {
  auto device = OpenAndSet();
  ASSERT_TRUE(device);
  const std::string command = Bytes({'.', 0xFF, 'P'});
  comm::DWORD written = 0;
  for (const char c : command) ASSERT_TRUE(device->Write(&c, 1, written, {}));
  std::string atSerial;
  for (const auto& [at, byte] : Script.Serial) atSerial.push_back(static_cast<char>(byte));
  EXPECT_EQ(atSerial, command);
  // The server's stream, split at every byte: each byte arrives a tick after the one before.
  const std::string reply = Bytes({'A', 0xFF, 0x80, 0xFE, 0xFF, '\r', '\n'});
  const std::string stream = Escaped(reply) + Negotiation(WILL, ECHO_OPTION) + Escaped("x");
  for (std::size_t i = 0; i < stream.size(); ++i) {
    Server.SendAt(Time.Fake.Tick + 1 + static_cast<std::uint32_t>(i), stream.substr(i, 1));
  }
  EXPECT_EQ(ReadAll(*device), reply + "x");
}

// ser2net negotiates first, then says its words and closes: the open, or the first setting of
// the line, fails with the words quoted, whenever they come.
TEST_F(NetworkDeviceTest, AServerThatSaysItIsBusyAndClosesIsQuoted) {
  struct Case {
    std::string Address;
    std::string Words;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {kServer, "Port already in use\r\n",
       "the device server said " + QuotedName("Port already in use") +
           " and closed the connection"},
      {kRawServer, "Port's device already in use\r\n",
       "the device server said " + QuotedName("Port's device already in use") +
           " and closed the connection"},
      {kServer, "", "the device server closed the connection"},
      {kServer, "\x1b]0;owned\x07\r\n",
       "the device server said " + QuotedName("\x1b]0;owned\x07") + " and closed the connection"},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t wordsAfter : {2u, 1000u}) {
      SCOPED_TRACE(c.Address + " " + c.Words + " after " + std::to_string(wordsAfter));
      ScriptedServer server(Time.Fake);
      if (c.Address == kServer) {
        server.SendNow(Negotiation(WILL, SUPPRESS_GO_AHEAD) + Negotiation(DO, COM_PORT_OPTION));
      }
      server.SendAt(Time.Fake.Tick + wordsAfter, c.Words);
      server.CloseAt(Time.Fake.Tick + wordsAfter + 1);
      auto device =
          OpenNetworkDevice(AddressOf(c.Address), std::make_unique<ScriptedConnection>(server));
      bool failed = !device || !device->SetState(LoggerSettings(9600));
      if (!failed) {
        Time.Fake.Advance(wordsAfter + 2);
        comm::DWORD written = 0;
        failed = !device->Write(".", 1, written, {});
        EXPECT_TRUE(server.ReceivedText().find('.') == std::string::npos);
      }
      EXPECT_TRUE(failed);
      EXPECT_TRUE(EndsWith(comm::LastCommErrorText(), c.Reason)) << comm::LastCommErrorText();
    }
  }
}

// A server that stops reading while it keeps the client answering its negotiation: the words
// say that it stopped reading, not that it closed (which later sends would report).
TEST_F(NetworkDeviceTest, AServerThatStopsReadingIsSaidToHaveStopped) {
  const std::string stopped =
      "the device server stopped reading (it took nothing that was sent for 3 s)";
  for (const std::string words : {"", "site 4\r\n"}) {
    SCOPED_TRACE(words);
    ScriptedServer server(Time.Fake);
    std::string changes;
    for (int i = 0; i < 50; ++i) changes += Negotiation(WILL, BINARY) + Negotiation(WONT, BINARY);
    server.SendNow(Negotiation(DO, COM_PORT_OPTION) + words + changes);
    server.StopReadingAt(Time.Fake.Tick);
    EXPECT_FALSE(
        OpenNetworkDevice(AddressOf(kServer), std::make_unique<ScriptedConnection>(server)));
    EXPECT_TRUE(
        EndsWith(comm::LastCommErrorText(),
                 words.empty() ? stopped : "the device server said 'site 4', then " + stopped))
        << comm::LastCommErrorText();
  }
}

TEST_F(NetworkDeviceTest, AConnectionClosedMidReplyHandsOverWhatCameFirst) {
  auto device = OpenAndSet();
  ASSERT_TRUE(device);
  Server.SendAt(Time.Fake.Tick + 10, Escaped("line one\r\nline t"));
  Server.CloseAt(Time.Fake.Tick + 20, "the connection was reset by the device server");
  EXPECT_EQ(ReadAll(*device), "line one\r\nline t");
  comm::DWORD errors = 0;
  comm::COMSTAT status{};
  EXPECT_FALSE(device->ClearError(errors, status));
  EXPECT_EQ(device->LossWords(), "The connection to the device server " + kServer +
                                     " was lost: the connection was reset by the device server.");
  EXPECT_TRUE(EndsWith(comm::LastCommErrorText(), "the connection was reset by the device server"))
      << comm::LastCommErrorText();
  comm::DWORD written = 0;
  EXPECT_FALSE(device->Write("x", 1, written, {}));
}

TEST_F(NetworkDeviceTest, AByteNeverAcknowledgedFailsItsWriteWithinTheLimit) {
  auto device = OpenAndSet();
  ASSERT_TRUE(device);
  Server.StopAcknowledgingAt(Time.Fake.Tick);
  const std::uint32_t start = Time.Fake.Tick;
  comm::DWORD written = 0;
  EXPECT_FALSE(device->Write(".", 1, written, {}));
  EXPECT_EQ(written, 0u);
  EXPECT_LE(Time.Fake.Tick - start, kAcknowledgementLimitMs + 1);
  EXPECT_NE(device->LossWords().find("stopped answering"), std::string::npos)
      << device->LossWords();
}

// A write returns when the server has the byte: its acknowledgement comes back after the delay
// of the link in both directions.
TEST_F(NetworkDeviceTest, AWriteReturnsOnceTheServerHasTheByte) {
  Server.DelayUp = [] { return 70u; };
  Server.DelayDown = [] { return 40u; };
  auto device = OpenAndSet();
  ASSERT_TRUE(device);
  const std::uint32_t start = Time.Fake.Tick;
  comm::DWORD written = 0;
  ASSERT_TRUE(device->Write(".", 1, written, {}));
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Time.Fake.Tick - start, 110u);
}

// A server that floods negotiation or never ends a subnegotiation: each option is answered once,
// reads end on time with no data, and what is kept stays bounded.
TEST_F(NetworkDeviceTest, FloodsOfNegotiationEndInTimeAndAreAnsweredOnce) {
  auto device = OpenAndSet();
  ASSERT_TRUE(device);
  const std::size_t sent = Server.Received.size();
  std::string flood;
  for (int i = 0; i < 200'000; ++i) flood += Negotiation(WILL, ECHO_OPTION);
  Server.SendNow(flood);
  Server.SendNow(Bytes({IAC, SB, COM_PORT_OPTION}) + std::string(4 << 20, 'z'));
  const std::uint32_t start = Time.Fake.Tick;
  char buffer[64];
  comm::DWORD read = 0;
  comm::COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = 2000;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(device->Read(buffer, sizeof buffer, read, timeouts));
    EXPECT_EQ(read, 0u);
  }
  EXPECT_LE(Time.Fake.Tick - start, 3 * 2000u + 3);
  ASSERT_EQ(Server.Received.size(), sent + 1);
  EXPECT_EQ(Server.Received.back().Bytes, Negotiation(DONT, ECHO_OPTION));
}

// What a reader that reads as COMMPORT does made of a stream: how many bytes it took, whether
// the connection was lost, and the most room the device's receive queue took meanwhile.
struct Drained {
  std::size_t Bytes = 0;
  bool Lost = false;
  comm::DWORD LargestQueue = 0;
  comm::DWORD QueueBound = 0;
};

// Reads `piece` bytes at a time, each read after a status query, until the connection is lost
// or the clock passes `until`.
Drained Drain(CommDevice& device, comm::DWORD piece, std::uint32_t until, FakeClock& clock) {
  Drained drained;
  std::vector<char> buffer(piece);
  while (clock.Tick < until) {
    comm::DWORD errors = 0;
    comm::COMSTAT status{};
    if (!device.ClearError(errors, status)) {
      drained.Lost = true;
      break;
    }
    comm::DWORD read = 0;
    const comm::DWORD wanted = status.cbInQue > 0 ? std::min(status.cbInQue, piece) : 1;
    if (!device.Read(buffer.data(), wanted, read, ShortReads())) {
      drained.Lost = true;
      break;
    }
    drained.Bytes += read;
    comm::COMMPROP properties{};
    EXPECT_TRUE(device.GetProperties(properties) || drained.Lost);
    drained.LargestQueue = std::max(drained.LargestQueue, properties.dwCurrentRxQueue);
    drained.QueueBound = std::max(drained.QueueBound, properties.dwMaxRxQueue);
  }
  return drained;
}

// The server sends `total` bytes at `bytesPerSecond`, `piece` bytes at a time, from `start` on.
void Stream(ScriptedServer& server, std::uint32_t start, std::size_t total,
            std::uint64_t bytesPerSecond, std::size_t piece, bool telnet) {
  for (std::size_t sent = 0; sent < total; sent += piece) {
    const auto at = static_cast<std::uint32_t>(start + sent * 1000 / bytesPerSecond);
    const std::string bytes(std::min(piece, total - sent), 'x');
    server.SendAt(at, telnet ? Escaped(bytes) : bytes);
  }
}

// The receive queue never takes more than a few hundred KB, whatever the server sends.
constexpr comm::DWORD kFewHundredKb = 512 * 1024;

// A server that sends more than the line at the speed set could carry is no logger: the
// connection ends with words that say so, after a bounded number of bytes, and the device's
// queue stays small however the reader takes the bytes.
TEST_F(NetworkDeviceTest, AFloodFasterThanTheLineEndsTheConnectionWithTheMemoryBounded) {
  struct Case {
    std::uint64_t BytesPerSecond;
    std::size_t Piece;
    comm::DWORD ReadPiece;
  };
  const std::vector<Case> cases = {
      {2 * 960, 1, 1},        {100 * 960, 512, 1},      {100 * 960, 512, 512},
      {10'000'000, 65536, 1}, {10'000'000, 65536, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.BytesPerSecond) + " B/s in pieces of " + std::to_string(c.Piece) +
                 ", read " + std::to_string(c.ReadPiece));
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    auto device =
        OpenNetworkDevice(AddressOf(kServer), std::make_unique<ScriptedConnection>(server));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    comm::DWORD written = 0;
    ASSERT_TRUE(device->Write(".", 1, written, {}));
    const std::uint32_t start = Time.Fake.Tick;
    Stream(server, start, 400'000, c.BytesPerSecond, c.Piece, true);
    const Drained drained = Drain(*device, c.ReadPiece, start + 600'000, Time.Fake);
    EXPECT_TRUE(drained.Lost);
    EXPECT_NE(device->LossWords().find("the device server sent more than a line at 9600 baud "
                                       "can carry"),
              std::string::npos)
        << device->LossWords();
    // Room for bursts: a buffer's worth and ten seconds of the line, and what the line carried.
    const double seconds = (Time.Fake.Tick - start) / 1000.0;
    EXPECT_LE(drained.Bytes, 64 * 1024 + 9600 + seconds * 960 + 1);
    EXPECT_GE(drained.Bytes, 64 * 1024u);
    EXPECT_GT(drained.QueueBound, 0u);
    EXPECT_LE(drained.QueueBound, kFewHundredKb);
    EXPECT_LE(drained.LargestQueue, drained.QueueBound);
  }
}

// What a logger can send does not end anything: a trickle, the line's full speed for minutes,
// and the bursts a server sends after a stall, within the room for them. A raw link is taken
// to run at 115200 baud at most.
TEST_F(NetworkDeviceTest, StreamsTheLineCouldCarryPassWhole) {
  struct Case {
    const char* Name;
    std::string Address;
    std::function<std::size_t(ScriptedServer&, std::uint32_t)> Send;  // gives the bytes sent
    std::uint32_t Ms;
  };
  const std::vector<Case> cases = {
      {"a byte every 1.9 s for an hour", kServer,
       [](ScriptedServer& server, std::uint32_t start) {
         std::size_t sent = 0;
         for (std::uint32_t at = start; at < start + 3'600'000; at += 1900, ++sent) {
           server.SendAt(at, "t");
         }
         return sent;
       },
       3'700'000},
      {"the line's speed for ten minutes", kServer,
       [](ScriptedServer& server, std::uint32_t start) {
         Stream(server, start, 960 * 600, 960, 96, true);
         return std::size_t{960 * 600};
       },
       700'000},
      {"a stall of 30 s, then what waited, then the line's speed", kServer,
       [](ScriptedServer& server, std::uint32_t start) {
         Stream(server, start, 960 * 10, 960, 96, true);
         Stream(server, start + 40'000, 960 * 30 + 32 * 1024, 10'000'000, 1460, true);
         Stream(server, start + 40'001, 960 * 120, 960, 96, true);
         return std::size_t{960 * 10 + 960 * 30 + 32 * 1024 + 960 * 120};
       },
       200'000},
      {"a raw link at 115200 baud", kRawServer,
       [](ScriptedServer& server, std::uint32_t start) {
         Stream(server, start, 11'520 * 60, 11'520, 1152, false);
         return std::size_t{11'520 * 60};
       },
       70'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    auto device =
        OpenNetworkDevice(AddressOf(c.Address), std::make_unique<ScriptedConnection>(server));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    comm::DWORD written = 0;
    ASSERT_TRUE(device->Write(".", 1, written, {}));
    const std::uint32_t start = Time.Fake.Tick;
    const std::size_t sent = c.Send(server, start);
    const Drained drained = Drain(*device, 512, start + c.Ms, Time.Fake);
    EXPECT_FALSE(drained.Lost) << device->LossWords();
    EXPECT_EQ(drained.Bytes, sent);
    EXPECT_LE(drained.LargestQueue, kFewHundredKb);
  }
}

// A raw link past 115200 baud: the words say which speed it was judged by, and why.
TEST_F(NetworkDeviceTest, ARawLinkIsJudgedByTheFastestLoggerLine) {
  auto device = Open(kRawServer);
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
  comm::DWORD written = 0;
  ASSERT_TRUE(device->Write(".", 1, written, {}));
  Stream(Server, Time.Fake.Tick, 400'000, 40'000, 4096, false);
  EXPECT_TRUE(Drain(*device, 512, Time.Fake.Tick + 60'000, Time.Fake).Lost);
  const std::string words = device->LossWords();
  EXPECT_NE(words.find("the device server sent more than a line at 115200 baud can carry ("),
            std::string::npos)
      << words;
  EXPECT_TRUE(EndsWith(words,
                       "that is no logger (a raw link sets no speed: its line is taken "
                       "to run at 115200 baud at most, the fastest loggers commonly use)."))
      << device->LossWords();
}

// A banner, a greeting: what the server says before the first command byte is its own. It
// reaches no read and becomes a note, quoted and cut to a note's length.
TEST_F(NetworkDeviceTest, WhatTheServerSaysBeforeTheFirstCommandIsANote) {
  struct Case {
    std::string Address;
    std::string Banner;
    std::string Note;  // empty: none
  };
  const std::string longBanner(5000, 'b');
  const std::vector<Case> cases = {
      {kServer, "Welcome to ser2net\r\n",
       kServer + ": the device server said " + QuotedName("Welcome to ser2net") +
           " before the first command; kept out of the report"},
      {kRawServer, "site 4\r\n\x1b]0;owned\x07\r\n",
       kRawServer + ": the device server said " + QuotedName("site 4 \x1b]0;owned\x07") +
           " before the first command; kept out of the report"},
      {kServer, longBanner,
       kServer + ": the device server said " + QuotedName(longBanner.substr(0, 200)) +
           " before the first command; kept out of the report (5000 bytes, the first 200 "
           "quoted)"},
      {kServer, "\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Banner.substr(0, 20));
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    server.SendNow(c.Address == kServer ? Escaped(c.Banner) : c.Banner);
    auto device =
        OpenNetworkDevice(AddressOf(c.Address), std::make_unique<ScriptedConnection>(server));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    device->TakeNotes();
    comm::DWORD written = 0;
    ASSERT_TRUE(device->Write(".", 1, written, {}));
    const std::string reply = "the logger's reply\r\n";
    server.SendAt(Time.Fake.Tick + 30, c.Address == kServer ? Escaped(reply) : reply);
    EXPECT_EQ(ReadAll(*device), reply);
    EXPECT_EQ(device->TakeNotes(),
              c.Note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Note});
    ASSERT_TRUE(device->Write(".", 1, written, {}));
    EXPECT_TRUE(device->TakeNotes().empty()) << "only what came before the first command";
  }
}

// A raw link: bytes as they are, no negotiation, the server's speed stays; a busy server's
// words come within the settle time.
TEST_F(NetworkDeviceTest, ARawLinkCarriesBytesAsTheyAre) {
  auto device = Open(kRawServer);
  ASSERT_TRUE(device);
  EXPECT_TRUE(Server.Received.empty()) << "nothing sent on opening";
  ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
  ASSERT_TRUE(device->SetState(LoggerSettings(19200)));
  const std::vector<std::string> notes = device->TakeNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], kRawServer +
                          ": a raw TCP link sets no line speed; the logger gets the device "
                          "server's own");
  EXPECT_EQ(notes[1], kRawServer +
                          ": the speed cannot be changed to 19200 baud over a raw TCP link; the "
                          "device server's own stays");
  comm::DWORD written = 0;
  ASSERT_TRUE(device->Write("\xFF", 1, written, {}));
  EXPECT_EQ(Server.ReceivedText(), "\xFF");
  Server.SendNow(Bytes({0xFF, 0xFF, 0xFB, 1}));
  EXPECT_EQ(ReadAll(*device), Bytes({0xFF, 0xFF, 0xFB, 1}));
  EXPECT_FALSE(device->Escape(comm::SETBREAK));
  EXPECT_TRUE(device->Purge(comm::PURGE_TXCLEAR | comm::PURGE_RXCLEAR));
}

// A logger behind the server: it hears the commands at the serial port and answers with its
// reply bytes, which the server sends on with IAC doubled.
class LoggerBehindServer {
 public:
  LoggerBehindServer(ScriptedServer& server, Rfc2217Script& script)
      : Server(server), Script(script) {
    for (const std::string& command : kLoggerCommands) Replies[command] = ReplyLines(3, 40);
    Script.OnSerialByte = [this](std::uint32_t at, unsigned char byte) { Take(at, byte); };
  }

  std::map<std::string, std::string> Replies;
  std::uint32_t MsPerByte = 1;
  // The speed the logger answers at.
  std::uint32_t AnswersAt = 9600;
  // A pause of the logger's own inside each reply, after its first line.
  std::uint32_t PauseInReplyMs = 0;
  // When each reply byte left the logger.
  std::vector<std::uint32_t> ReplyBytesAt;

 private:
  void Take(std::uint32_t at, unsigned char byte) {
    Pending.push_back(static_cast<char>(byte));
    for (const std::string& command : kLoggerCommands) {
      if (Pending.size() < command.size() ||
          Pending.compare(Pending.size() - command.size(), command.size(), command) != 0) {
        continue;
      }
      Pending.clear();
      if (Script.Speed != AnswersAt) return;
      const std::string& reply = Replies[command];
      std::uint32_t when = at + 20;
      const std::size_t firstLine = reply.find('\n') + 1;
      for (std::size_t i = 0; i < reply.size(); ++i) {
        if (i == firstLine) when += PauseInReplyMs;
        Server.SendAt(when, Escaped(reply.substr(i, 1)));
        ReplyBytesAt.push_back(when);
        when += MsPerByte;
      }
      return;
    }
  }

  ScriptedServer& Server;
  Rfc2217Script& Script;
  std::string Pending;
};

class StageTotals final : public CaptureObserver {
 public:
  void StageEnded(int total, StageEnd, StageVerdict) override { Totals.push_back(total); }
  std::vector<int> Totals;
};

// A whole capture through the server, across a link of 60 ms ± 30 ms each way: at the serial
// port every command byte follows the one before by more than 100 ms, every command starts more
// than 2000 ms after the last reply byte, and the logger's pause of 1.9 s inside a reply does not
// end it.
TEST(NetworkCapture, TheWiresTimingHoldsAtTheServerAcrossAJitteryLink) {
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> jitter(30, 90);
  server.DelayUp = [&] { return jitter(random); };
  server.DelayDown = [&] { return jitter(random); };
  Rfc2217Script script(server);
  LoggerBehindServer logger(server, script);
  logger.PauseInReplyMs = 1900;
  InstallCommDeviceOpener([&](const std::string& name) -> std::unique_ptr<CommDevice> {
    return OpenNetworkDevice(AddressOf(name), std::make_unique<ScriptedConnection>(server));
  });
  ScratchFolder scratch{"network-capture"};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (scratch.Folder() / "config").string()};
  const fs::path report = scratch.Folder() / "report.txt";
  COMMPORT port;
  MemoryImageBytes memory = {};
  int bytesRead = 0;
  CaptureEngine run{port, memory, bytesRead};
  StageTotals stages;
  run.AddListener(stages);
  const CaptureResult result = run.Capture({1, kServer}, report.string());
  InstallCommDeviceOpener(nullptr);
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete) << result.Text();
  EXPECT_TRUE(result.Notes.empty());
  EXPECT_EQ(stages.Totals, std::vector<int>(7, 3 * 40))
      << "each reply whole in its own stage, the pause inside it included";

  // Each byte at the serial port; a byte after reply bytes starts a command.
  ASSERT_FALSE(script.Serial.empty());
  std::uint32_t shortestGap = UINT32_MAX;
  std::uint32_t shortestSilence = UINT32_MAX;
  std::size_t replyByte = 0;
  for (std::size_t i = 0; i < script.Serial.size(); ++i) {
    const std::uint32_t at = script.Serial[i].first;
    if (i > 0) shortestGap = std::min(shortestGap, at - script.Serial[i - 1].first);
    const std::size_t before = replyByte;
    while (replyByte < logger.ReplyBytesAt.size() && logger.ReplyBytesAt[replyByte] < at) {
      ++replyByte;
    }
    if (replyByte > before) {
      shortestSilence = std::min(shortestSilence, at - logger.ReplyBytesAt[replyByte - 1]);
    }
  }
  EXPECT_EQ(replyByte, 6u * 3 * 42) << "the last reply comes after the last command byte";
  EXPECT_GT(shortestGap, 100u);
  EXPECT_GT(shortestSilence, 2000u);
}

// A logger at 19200 behind a server that greets each client: the greeting is no reply, so the
// first stage at 9600 hears nothing and the fallback reaches the logger, as without a greeting;
// the greeting is in the notes, not in the report.
TEST(NetworkCapture, AServersBannerIsNoReplyAndTheFallbackIsTried) {
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  Rfc2217Script script(server);
  LoggerBehindServer logger(server, script);
  logger.AnswersAt = 19200;
  server.SendNow(Escaped("\r\nser2net port 7001 device serialdev, /dev/ttyS0\r\n"));
  InstallCommDeviceOpener([&](const std::string& name) -> std::unique_ptr<CommDevice> {
    return OpenNetworkDevice(AddressOf(name), std::make_unique<ScriptedConnection>(server));
  });
  ScratchFolder scratch{"network-banner"};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (scratch.Folder() / "config").string()};
  const fs::path report = scratch.Folder() / "report.txt";
  COMMPORT port;
  MemoryImageBytes memory = {};
  int bytesRead = 0;
  CaptureEngine run{port, memory, bytesRead};
  StageTotals stages;
  run.AddListener(stages);
  const CaptureResult result = run.Capture({1, kServer}, report.string());
  InstallCommDeviceOpener(nullptr);
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete) << result.Text();
  ASSERT_FALSE(stages.Totals.empty());
  EXPECT_EQ(stages.Totals.front(), 0) << "the first stage at 9600 heard nothing";
  EXPECT_EQ(script.Speed, 19200u);
  EXPECT_EQ(result.Notes,
            std::vector<std::string>{kServer + ": the device server said " +
                                     QuotedName("ser2net port 7001 device serialdev, /dev/ttyS0") +
                                     " before the first command; kept out of the report"});
  EXPECT_EQ(ReadWholeFile(report).find("ser2net"), std::string::npos);
}

}  // namespace

// The network device against a scripted device server in simulated time: the negotiation, the
// line's settings and the server's answers as advice, data 0xFF both ways, a server that
// refuses, closes, stops acknowledging or floods; and a whole capture across a link whose delay
// varies, judged at the server's serial port.
#include "platform/network_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "platform/comm.h"
#include "platform/telnet.h"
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
  std::optional<std::uint32_t> SpeedAnswer;  // the speed said back; nothing: the speed asked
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
      Server.SendAt(answerAt, ComPortRequest(kServerAnswer + SET_BAUDRATE,
                                             FourBytes(SpeedAnswer.value_or(Speed))));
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
  };
  const std::vector<Case> cases = {
      {"the speed asked", true, std::nullopt, ""},
      {"another speed", true, 4800, kServer + ": the device server set 4800 baud, not 9600"},
      {"no answer", false, std::nullopt, kServer + ": the device server did not confirm 9600 baud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    script.AnswersSpeed = c.Answers;
    script.SpeedAnswer = c.Said;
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
      if (Script.Speed != 9600) return;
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

}  // namespace

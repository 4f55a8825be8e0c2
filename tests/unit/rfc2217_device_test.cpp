// The RFC 2217 device against a scripted device server in simulated time: the negotiation, the
// line's settings and the server's answers as advice, a server without the option, data 0xFF
// both ways, a server that stops reading while it negotiates, floods of negotiation; and whole
// captures through it, across a link whose delay varies, judged at the server's serial port.
#include "devices/rfc2217_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "devices/network_device.h"
#include "devices/telnet.h"
#include "devices/traced_device.h"
#include "devices/wire_trace.h"
#include "serial/commport.h"
#include "tests/support/device_server_script.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/whole_file.h"
#include "text/quoted_name.h"

namespace {

namespace fs = std::filesystem;
using namespace device_server;
using namespace telnet;

std::pair<unsigned char, std::string> Request(unsigned char command, std::string value) {
  return {command, std::move(value)};
}

class Rfc2217Device : public testing::Test {
 protected:
  std::unique_ptr<CommDevice> Open(const std::string& address = kServer) {
    return OpenOver(address, Server, Opening);
  }
  std::unique_ptr<CommDevice> OpenAndSet(comm::DWORD baudRate = 9600) {
    auto device = Open();
    if (device && !device->SetState(LoggerSettings(baudRate))) return nullptr;
    return device;
  }

  ScopedFakeClock Time;
  ScriptedServer Server{Time.Fake};
  Rfc2217Script Script{Server};
  DeviceFailure Opening;
};

TEST_F(Rfc2217Device, OffersTheOptionAndSetsTheLineAsTheLoggerNeedsIt) {
  auto device = OpenAndSet();
  ASSERT_TRUE(device) << Opening.Words;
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
TEST_F(Rfc2217Device, TheSpeedAnswerIsAdviceSaidInANote) {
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
    auto device = OpenOver(kServer, server);
    ASSERT_TRUE(device);
    const std::uint32_t start = Time.Fake.Tick;
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    EXPECT_LE(Time.Fake.Tick - start, kDeviceServerAnswerMs + 2);
    const std::vector<std::string> notes = device->TakeNotes();
    EXPECT_EQ(notes, c.Note.empty() ? std::vector<std::string>{} : std::vector{c.Note});
    EXPECT_TRUE(device->TakeNotes().empty()) << "a note is told once";
  }
}

TEST_F(Rfc2217Device, AServerWithoutTheOptionIsARawLinkSaidOnce) {
  for (const auto answer : {Rfc2217Script::Option::Refuses, Rfc2217Script::Option::Silent}) {
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    script.Answer = answer;
    const std::uint32_t start = Time.Fake.Tick;
    auto device = OpenOver(kServer, server);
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

// The trace of the wire shows the negotiation both ways by name, the open's too, which happened
// before the trace could listen.
TEST_F(Rfc2217Device, TheWireTraceShowsTheNegotiationAndItsAnswers) {
  struct TraceText final : TraceOutput {
    void Write(std::string_view text) override { Text.append(text); }
    std::string Text;
  } out;
  WireTrace trace(out);
  trace.Begin(kServer);
  auto opened = Open();
  ASSERT_TRUE(opened) << Opening.Words;
  TracedDevice device(std::move(opened), trace);
  ASSERT_TRUE(device.SetState(LoggerSettings(9600)));
  comm::DWORD written = 0;
  ASSERT_TRUE(device.Write("P", 1, written, {}));
  trace.End();
  for (const char* words : {
           "- while opening: sent WILL COM-PORT-OPTION",
           "- while opening: the server sent DO COM-PORT-OPTION",
           "- sent SB COM-PORT-OPTION SET-BAUDRATE 9600",
           "- the server sent SB COM-PORT-OPTION SET-BAUDRATE answer 9600",
           "- sent SB COM-PORT-OPTION SET-CONTROL 8",
           "- sent DO TIMING-MARK",
           "- the server sent WONT TIMING-MARK",
       }) {
    EXPECT_NE(out.Text.find(words), std::string::npos) << words << "\n" << out.Text;
  }
  EXPECT_EQ(out.Text.find("while opening: sent SB"), std::string::npos)
      << "the line is set after the open";
}

TEST_F(Rfc2217Device, DataByte0xFFIsDoubledOnTheWayOutAndOneByteOnTheWayIn) {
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

// A server that stops reading while it keeps the client answering its negotiation: the words
// say that it stopped reading, not that it closed (which later sends would report).
TEST_F(Rfc2217Device, AServerThatStopsReadingIsSaidToHaveStopped) {
  const std::string stopped =
      "the device server stopped reading (it took nothing that was sent for 3 s)";
  for (const std::string words : {"", "site 4\r\n"}) {
    SCOPED_TRACE(words);
    ScriptedServer server(Time.Fake);
    std::string changes;
    for (int i = 0; i < 50; ++i) changes += Negotiation(WILL, BINARY) + Negotiation(WONT, BINARY);
    server.SendNow(Negotiation(DO, COM_PORT_OPTION) + words + changes);
    server.StopReadingAt(Time.Fake.Tick);
    DeviceFailure failure;
    EXPECT_FALSE(OpenOver(kServer, server, failure));
    EXPECT_EQ(failure.Words,
              words.empty() ? stopped : "the device server said 'site 4', then " + stopped);
    EXPECT_EQ(failure.What, DeviceFailure::Kind::AccessDenied) << "a refusal at the start";
  }
}

// A server that floods negotiation or never ends a subnegotiation: each option is answered once,
// reads end on time with no data, and what is kept stays bounded.
TEST_F(Rfc2217Device, FloodsOfNegotiationEndInTimeAndAreAnsweredOnce) {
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

// After the open, with the option taken up and BINARY and SUPPRESS-GO-AHEAD asked both ways but
// not yet answered: each negotiation the server may send, twice, and what the client answers
// each time. A repetition is never answered; a refusal is said once.
TEST_F(Rfc2217Device, EachNegotiationOfTheServerIsAnsweredOnceAtMost) {
  using Kind = Event::Kind;
  struct Case {
    Event::Kind Verb;
    Option Of;
    std::string Answer;
  };
  const std::vector<Case> cases = {
      {Kind::Will, BINARY, ""},  // the answer to DO BINARY
      {Kind::Will, SUPPRESS_GO_AHEAD, ""},
      {Kind::Will, ECHO_OPTION, Negotiation(DONT, ECHO_OPTION)},
      {Kind::Will, COM_PORT_OPTION, Negotiation(DONT, COM_PORT_OPTION)},
      {Kind::Wont, BINARY, Negotiation(DONT, BINARY)},  // DO BINARY refused: acknowledged
      {Kind::Wont, ECHO_OPTION, ""},
      {Kind::Wont, COM_PORT_OPTION, ""},
      {Kind::Do, BINARY, ""},  // the answer to WILL BINARY
      {Kind::Do, ECHO_OPTION, Negotiation(WONT, ECHO_OPTION)},
      {Kind::Do, COM_PORT_OPTION, ""},
      {Kind::Do, TIMING_MARK, Negotiation(WONT, TIMING_MARK)},
      {Kind::Dont, SUPPRESS_GO_AHEAD, Negotiation(WONT, SUPPRESS_GO_AHEAD)},
      {Kind::Dont, ECHO_OPTION, ""},
      {Kind::Dont, COM_PORT_OPTION, Negotiation(WONT, COM_PORT_OPTION)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Described({c.Verb, c.Of, {}, false}));
    const Command verb = c.Verb == Kind::Will   ? WILL
                         : c.Verb == Kind::Wont ? WONT
                         : c.Verb == Kind::Do   ? DO
                                                : DONT;
    const std::string heard = Negotiation(verb, c.Of);
    ScriptedServer server(Time.Fake);
    Rfc2217Script script(server);
    auto device = OpenOver(kServer, server);
    ASSERT_TRUE(device);
    for (const std::string& answer : {c.Answer, std::string()}) {
      const std::size_t sent = server.Received.size();
      server.SendNow(heard);
      Time.Fake.Advance(1);
      comm::DWORD errors = 0;
      comm::COMSTAT status{};
      ASSERT_TRUE(device->ClearError(errors, status));
      std::string answers;
      for (std::size_t i = sent; i < server.Received.size(); ++i) {
        answers += server.Received[i].Bytes;
      }
      EXPECT_EQ(answers, answer);
    }
  }
}

// Debian's ser2net opens with these, in this order, all at once: the client's only answer is
// its refusal of ECHO, and the line is the client's to set.
TEST_F(Rfc2217Device, Ser2netsOpeningIsAnsweredByARefusalOfEchoAlone) {
  Script.Answer = Rfc2217Script::Option::Silent;
  Server.SendNow(Negotiation(WILL, SUPPRESS_GO_AHEAD) + Negotiation(DO, SUPPRESS_GO_AHEAD) +
                 Negotiation(WILL, ECHO_OPTION) + Negotiation(DONT, ECHO_OPTION) +
                 Negotiation(DO, BINARY) + Negotiation(WILL, BINARY) +
                 Negotiation(DO, COM_PORT_OPTION) +
                 ComPortRequest(kServerAnswer + NOTIFY_MODEMSTATE, Bytes({0})) +
                 Negotiation(DO, SUPPRESS_GO_AHEAD));
  auto device = Open();
  ASSERT_TRUE(device) << Opening.Words;
  const std::string offers = Negotiation(WILL, COM_PORT_OPTION) + Negotiation(DO, BINARY) +
                             Negotiation(WILL, BINARY) + Negotiation(DO, SUPPRESS_GO_AHEAD) +
                             Negotiation(WILL, SUPPRESS_GO_AHEAD);
  EXPECT_EQ(Server.ReceivedText(), offers + Negotiation(DONT, ECHO_OPTION));
  ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
  EXPECT_EQ(Script.Requests.size(), 7u) << "the line set";
}

// A server that answers whatever the client sends with WILL, of the option it heard and of one
// the client refuses: the client's answers end.
TEST_F(Rfc2217Device, AServerThatAnswersWillWithWillForEverGetsNoEndlessAnswers) {
  const auto script = Server.OnPiece;
  Decoder heard;
  Server.OnPiece = [&](const ScriptedServer::Piece& piece) {
    script(piece);
    std::string data;
    std::vector<Event> events;
    heard.Feed(piece.Bytes, data, events);
    for (const Event& event : events) {
      if (event.What == Event::Kind::Subnegotiation) continue;
      Server.SendAt(piece.At + 1, Negotiation(WILL, event.Option) + Negotiation(WILL, ECHO_OPTION));
    }
  };
  auto device = OpenAndSet();
  ASSERT_TRUE(device) << Opening.Words;
  const std::size_t sent = Server.Received.size();
  for (int i = 0; i < 20; ++i) {
    Time.Fake.Advance(10);
    comm::DWORD errors = 0;
    comm::COMSTAT status{};
    ASSERT_TRUE(device->ClearError(errors, status));
  }
  EXPECT_EQ(Server.Received.size(), sent) << Server.ReceivedText();
  EXPECT_NE(Server.ReceivedText().find(Negotiation(DONT, ECHO_OPTION)), std::string::npos);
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

// The RFC 2217 transport of a capture: the device over a scripted connection to `server`.
CommDeviceOpener OverTheScript(ScriptedServer& server) {
  return [&server](const ResolvedDevice& device, DeviceFailure& failure) {
    return OpenRfc2217Device(device.Address, std::make_unique<ScriptedConnection>(server), failure);
  };
}

// A whole capture through the server, across a link of 60 ms ± 30 ms each way: at the serial
// port every command byte follows the one before by more than 100 ms, every command starts more
// than 2000 ms after the last reply byte, and the logger's pause of 1.9 s inside a reply does not
// end it.
TEST(Rfc2217Capture, TheWiresTimingHoldsAtTheServerAcrossAJitteryLink) {
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> jitter(30, 90);
  server.DelayUp = [&] { return jitter(random); };
  server.DelayDown = [&] { return jitter(random); };
  Rfc2217Script script(server);
  LoggerBehindServer logger(server, script);
  logger.PauseInReplyMs = 1900;
  const ScopedTransports transports({{"rfc2217", OverTheScript(server)}});
  ScratchFolder scratch{"network-capture"};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (scratch.Folder() / "config").string()};
  const fs::path report = scratch.Folder() / "report.txt";
  COMMPORT port;
  MemoryImageBytes memory = {};
  int bytesRead = 0;
  CaptureEngine run{port, memory, bytesRead};
  StageTotals stages;
  run.AddListener(stages);
  const CaptureResult result = run.Capture(ResolvedDevice::Named(kServer), report.string());
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete) << result.Text();
  ASSERT_FALSE(result.Notes.empty());
  EXPECT_EQ(result.Notes.front(), kTimingMarkNote);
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
TEST(Rfc2217Capture, AServersBannerIsNoReplyAndTheFallbackIsTried) {
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  Rfc2217Script script(server);
  LoggerBehindServer logger(server, script);
  logger.AnswersAt = 19200;
  server.SendNow(Escaped("\r\nser2net port 7001 device serialdev, /dev/ttyS0\r\n"));
  const ScopedTransports transports({{"rfc2217", OverTheScript(server)}});
  ScratchFolder scratch{"network-banner"};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", (scratch.Folder() / "config").string()};
  const fs::path report = scratch.Folder() / "report.txt";
  COMMPORT port;
  MemoryImageBytes memory = {};
  int bytesRead = 0;
  CaptureEngine run{port, memory, bytesRead};
  StageTotals stages;
  run.AddListener(stages);
  const CaptureResult result = run.Capture(ResolvedDevice::Named(kServer), report.string());
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete) << result.Text();
  ASSERT_FALSE(stages.Totals.empty());
  EXPECT_EQ(stages.Totals.front(), 0) << "the first stage at 9600 heard nothing";
  EXPECT_EQ(script.Speed, 19200u);
  EXPECT_EQ(result.Notes, (std::vector<std::string>{
                              kServer + ": the device server said " +
                                  QuotedName("ser2net port 7001 device serialdev, /dev/ttyS0") +
                                  " before the first command; kept out of the report",
                              kTimingMarkNote}));
  EXPECT_EQ(ReadWholeFile(report).find("ser2net"), std::string::npos);
}

}  // namespace

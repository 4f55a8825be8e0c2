// The pause before each command byte on a network link, in simulated time: paced from the
// moment the byte reached the server (its TCP acknowledgement, or the server's answer in-band
// where it gives one) less the smallest round trip seen, plus the guard for the server's own
// scheduling. Judged at the server's serial port, whose forwarding of a byte may be up to 10 ms
// late: every gap more than 100 ms, and no more waited than the link's variation asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "devices/network_device.h"
#include "devices/telnet.h"
#include "serial/command_exchange.h"
#include "tests/support/device_server_script.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_connection.h"

namespace {

using namespace device_server;
using namespace telnet;

// The device as the command exchange sees it.
class DeviceChannel final : public Communicator {
 public:
  explicit DeviceChannel(CommDevice& device) : Device(device) {}
  int IsOpen() override { return 1; }
  int Write(const void* bytes, int count) override {
    comm::DWORD written = 0;
    const std::uint32_t began = TickCount();
    const bool done = Device.Write(bytes, static_cast<comm::DWORD>(count), written, {});
    Writes.emplace_back(began, TickCount());
    return done ? static_cast<int>(written) : 0;
  }
  int Read(void*, int) override { return 0; }
  int BytesAvailable() override { return 0; }
  void Close() override {}
  int SetBreak() override { return 0; }
  int ClearBreak() override { return 0; }
  int SetDtr() override { return 0; }
  int ClearDtr() override { return 0; }
  int SetRts() override { return 0; }
  int ClearRts() override { return 0; }
  int SetBaudRate(int) override { return 1; }
  std::uint32_t GetBaudRate() override { return 9600; }
  int PurgeTransmit() override { return 1; }
  int GetTimeouts(ChannelTimeouts&) override { return 1; }
  int SetTimeouts(ChannelTimeouts) override { return 1; }
  void WaitForInput(std::uint32_t ms) override { IdleWait(ms); }
  int ConnectionLost() override { return 0; }
  DeviceSide& Side() override { return Device; }

  // When each write began and returned.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Writes;

 private:
  CommDevice& Device;
};

// An RFC 2217 device over `server`, its line set for the logger; nullptr when it would not open
// or set.
std::unique_ptr<CommDevice> LoggerLineOver(ScriptedServer& server) {
  DeviceFailure failure;
  auto device =
      OpenRfc2217Device(AddressOf(kServer), std::make_unique<ScriptedConnection>(server), failure);
  if (!device || !device->SetState(LoggerSettings(9600))) return nullptr;
  return device;
}

enum class Answers { TimingMark, SpeedQuery, Nothing, RawLink };

struct PacingCase {
  std::string Name;
  Answers Server;
  std::uint32_t LeastUp, MostUp, LeastDown, MostDown;
  // From this piece on the link is this much faster each way (a route that got shorter).
  std::size_t ShorterFromPiece = SIZE_MAX;
  std::uint32_t ShorterByMs = 0;
  std::uint32_t AnswerDelayMs = 5;
  bool AcknowledgedOnTheWay = false;
  // Modem-state and line-state notifications at any moment.
  bool Notifies = false;
  // The mean gap at the serial port may be this much over the pause, at most.
  std::uint32_t MostOverPauseMs = 0;
};

std::ostream& operator<<(std::ostream& out, const PacingCase& c) { return out << c.Name; }

// A command of the logger's size: the gaps of its bytes at the serial port.
const char kCommand[] = "..0000PDAE3..0000PDAC..0001PDAE3";

class NetworkPacing : public testing::TestWithParam<PacingCase> {
 protected:
  void SetUpLink(const PacingCase& c) {
    Server.DelayUp = [this, c] {
      return Shorter(c, std::uniform_int_distribution<std::uint32_t>(c.LeastUp, c.MostUp)(Random));
    };
    Server.DelayDown = [this, c] {
      return Shorter(c,
                     std::uniform_int_distribution<std::uint32_t>(c.LeastDown, c.MostDown)(Random));
    };
    Server.AcknowledgedOnTheWay = c.AcknowledgedOnTheWay;
    Script.AnswerDelayMs = c.AnswerDelayMs;
    Script.AnswersTimingMark = c.Server == Answers::TimingMark;
    if (c.Server == Answers::Nothing) Script.AnswersSpeed = false;
  }

  std::uint32_t Shorter(const PacingCase& c, std::uint32_t ms) const {
    return Server.Received.size() >= c.ShorterFromPiece ? ms - std::min(ms, c.ShorterByMs) : ms;
  }

  // The ticks the command's bytes reached the serial port, each forwarded up to 10 ms late.
  std::vector<std::uint32_t> AtTheSerialPort(bool raw) {
    std::vector<std::uint32_t> ticks;
    if (raw) {
      for (const ScriptedServer::Piece& piece : Server.Received) ticks.push_back(piece.At);
    } else {
      for (const auto& [at, byte] : Script.Serial) ticks.push_back(at);
    }
    std::uniform_int_distribution<std::uint32_t> late(0, 10);
    std::uint32_t previous = 0;
    for (std::uint32_t& tick : ticks) {
      tick = std::max(tick + late(Random), previous);
      previous = tick;
    }
    return ticks;
  }

  ScopedFakeClock Time;
  ScriptedServer Server{Time.Fake};
  Rfc2217Script Script{Server};
  std::mt19937 Random{42};
};

TEST_P(NetworkPacing, EveryGapAtTheSerialPortIsMoreThanThePause) {
  const PacingCase& c = GetParam();
  SetUpLink(c);
  const bool raw = c.Server == Answers::RawLink;
  const auto at = AddressOf(raw ? kRawServer : kServer);
  DeviceFailure failure;
  auto device =
      raw ? OpenRawTcpDevice(at, std::make_unique<ScriptedConnection>(Server), 150, failure)
          : OpenRfc2217Device(at, std::make_unique<ScriptedConnection>(Server), failure);
  ASSERT_TRUE(device) << failure.Words;
  ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
  Server.Received.clear();
  if (c.Notifies) {
    // Before its answer to each piece and at a moment after it, the server says its modem and
    // line state.
    auto answer = Server.OnPiece;
    Server.OnPiece = [this, answer](const ScriptedServer::Piece& piece) {
      const std::string notes =
          ComPortRequest(kServerAnswer + NOTIFY_MODEMSTATE, Bytes({piece.At % 2 ? 0xB0u : 0x30u})) +
          ComPortRequest(kServerAnswer + NOTIFY_LINESTATE, Bytes({0x60}));
      Server.SendAt(piece.At, notes);
      answer(piece);
      Server.SendAt(piece.At + std::uniform_int_distribution<std::uint32_t>(0, 20)(Random), notes);
    };
  }
  DeviceChannel channel(*device);
  SendCommand(channel, kCommand);

  const std::vector<std::uint32_t> ticks = AtTheSerialPort(raw);
  ASSERT_EQ(ticks.size(), sizeof kCommand - 1);
  std::uint32_t shortest = UINT32_MAX;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    shortest = std::min(shortest, ticks[i] - ticks[i - 1]);
  }
  // Once the link is learnt: after the round trips that credit nothing.
  const std::size_t learnt = kRoundTripsKept;
  const auto mean =
      (ticks.back() - ticks[learnt]) / static_cast<std::uint32_t>(ticks.size() - 1 - learnt);
  EXPECT_GT(shortest, kCommandBytePauseMs) << [&] {
    std::string all;
    for (std::size_t i = 1; i < ticks.size(); ++i)
      all += std::to_string(ticks[i] - ticks[i - 1]) + " ";
    all += "| sent ";
    for (const auto& p : Server.Received)
      all += std::to_string(p.At) + ":" + std::to_string(p.Bytes.size()) + " ";
    return all;
  }();
  EXPECT_LE(mean, kCommandBytePauseMs + c.MostOverPauseMs);
  if (!raw) {
    EXPECT_EQ(ReadAll(*device), "") << "the notifications and answers are no data";
  }
  if (c.Server == Answers::TimingMark) {
    EXPECT_GE(Script.TimingMarks, static_cast<int>(sizeof kCommand - 1));
  }
}

// The guard (11 ms) is paid on every link; over it, what the link's variation costs once the
// link is learnt.
INSTANTIATE_TEST_SUITE_P(
    NetworkDevice, NetworkPacing,
    testing::Values(PacingCase{"LoopbackWithTimingMarks", Answers::TimingMark, 0, 0, 0, 0, SIZE_MAX,
                               0, 0, false, false, 13},
                    PacingCase{"ASteadyLinkCostsOnlyTheGuard", Answers::TimingMark, 40, 40, 40, 40,
                               SIZE_MAX, 0, 5, false, false, 13},
                    PacingCase{"AJitteryLinkWithTimingMarks", Answers::TimingMark, 30, 90, 30, 90,
                               SIZE_MAX, 0, 5, false, false, 110},
                    PacingCase{"AJitteryLinkWithSpeedQueries", Answers::SpeedQuery, 5, 25, 5, 25,
                               SIZE_MAX, 0, 5, false, false, 45},
                    PacingCase{"ALinkPacedByItsAcknowledgements", Answers::Nothing, 3, 7, 3, 7,
                               SIZE_MAX, 0, 5, false, false, 25},
                    PacingCase{"ARawLink", Answers::RawLink, 3, 7, 3, 7, SIZE_MAX, 0, 5, false,
                               false, 25},
                    PacingCase{"AServerThatAnswersLate", Answers::TimingMark, 30, 90, 30, 90,
                               SIZE_MAX, 0, 400, false, false, 460},
                    PacingCase{"ATunnelThatAcknowledgesOnTheWay", Answers::TimingMark, 30, 90, 30,
                               90, SIZE_MAX, 0, 5, true, false, 110},
                    PacingCase{"NotificationsAtAnyMoment", Answers::TimingMark, 30, 90, 30, 90,
                               SIZE_MAX, 0, 5, false, true, 110}),
    [](const testing::TestParamInfo<PacingCase>& row) { return row.param.Name; });

// The round trips of the connect and of each acknowledgement count, where the system tells of
// acknowledgements; where a margin stands for them (older Windows, Wine) none does: each pause
// is the whole pause and the guard, after the margin.
TEST(NetworkDevicePause, OnlyTheSystemsOwnAcknowledgementsCount) {
  for (const bool tells : {true, false}) {
    SCOPED_TRACE(tells ? "acknowledgements told" : "a margin");
    ScopedFakeClock time;
    ScriptedServer server(time.Fake);
    server.DelayUp = [] { return 40u; };
    server.DelayDown = [] { return 40u; };
    auto connection = std::make_unique<ScriptedConnection>(server);
    connection->Tells = tells;
    DeviceFailure failure;
    auto device = OpenRawTcpDevice(AddressOf(kRawServer), std::move(connection), 80, failure);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->PausePassedMs(), -kServerSchedulingGuardMs) << "one round trip says little";
    comm::DWORD written = 0;
    for (std::size_t i = 1; i < kRoundTripsKept; ++i) {
      EXPECT_EQ(device->PausePassedMs(), -kServerSchedulingGuardMs) << "after " << i;
      ASSERT_TRUE(device->Write(".", 1, written, {}));
    }
    EXPECT_EQ(device->PausePassedMs(),
              tells ? 80 - kServerSchedulingGuardMs : -kServerSchedulingGuardMs);
  }
}

// A route that gets shorter between commands is learnt from the next command's bytes: once as
// many of its round trips have been seen as are kept, the bytes are paced by it, every gap still
// more than the pause.
TEST_F(NetworkPacing, ARoundTripThatShrinksAfterTheStartPacesTheNextCommand) {
  std::uint32_t fixed = 100;
  Server.DelayUp = [&] { return fixed; };
  Server.DelayDown = [&] { return fixed; };
  auto device = LoggerLineOver(Server);
  ASSERT_TRUE(device);
  DeviceChannel channel(*device);
  SendCommand(channel, "..0000PDAE3");
  fixed = 30;
  ReadAll(*device);
  const std::size_t before = Script.Serial.size();
  SendCommand(channel, kCommand);
  ASSERT_EQ(Script.Serial.size(), before + sizeof kCommand - 1);
  for (std::size_t i = before + 1; i < Script.Serial.size(); ++i) {
    const std::uint32_t gap = Script.Serial[i].first - Script.Serial[i - 1].first;
    EXPECT_GT(gap, kCommandBytePauseMs) << "byte " << i - before;
    if (i >= before + kRoundTripsKept + 1) {
      EXPECT_LE(gap, kCommandBytePauseMs + kServerSchedulingGuardMs + 1) << "byte " << i - before;
    }
  }
}

// The way back of one byte and the way there of the next are two draws of the link's jitter:
// their sum may be less than any round trip seen so far. Over a hundred captures' worth of
// command bytes on a link of 60 +- 30 ms each way (drawn apart, as a jittery wire draws them),
// with the server's forwarding up to 10 ms late, no byte reaches the serial port within 100 ms
// of the one before.
TEST(NetworkDevicePause, NoByteIsEarlyOverManyCapturesOfAJitteryLink) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> way(30, 90);
  std::uniform_int_distribution<std::uint32_t> late(0, 10);
  std::uint32_t shortest = UINT32_MAX;
  std::size_t bytes = 0;
  for (int capture = 0; capture < 100; ++capture) {
    ScopedFakeClock time;
    ScriptedServer server(time.Fake);
    server.DelayUp = [&] { return way(random); };
    server.DelayDown = [&] { return way(random); };
    Rfc2217Script script(server);
    auto device = LoggerLineOver(server);
    ASSERT_TRUE(device);
    DeviceChannel channel(*device);
    SendCommand(channel, kCommand);
    SendCommand(channel, kCommand);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < script.Serial.size(); ++i) {
      const std::uint32_t at = std::max(script.Serial[i].first + late(random), previous);
      if (i > 0) shortest = std::min(shortest, at - previous);
      previous = at;
    }
    bytes += script.Serial.size();
  }
  EXPECT_EQ(bytes, 100 * 2 * (sizeof kCommand - 1));
  EXPECT_GT(shortest, kCommandBytePauseMs);
}

// Round trips that vary by more than a logger's pause inside a reply can stand are said once,
// with the figures.
TEST(NetworkDevicePause, ALinkThatVariesTooMuchIsSaidOnce) {
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  std::uint32_t delay = 20;
  server.DelayUp = [&] { return delay; };
  Rfc2217Script script(server);
  auto device = LoggerLineOver(server);
  ASSERT_TRUE(device);
  device->TakeNotes();
  comm::DWORD written = 0;
  for (const std::uint32_t ms : {20u, 150u, 20u, 300u}) {
    delay = ms;
    ASSERT_TRUE(device->Write(".", 1, written, {}));
  }
  std::vector<std::string> notes = device->TakeNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("TIMING-MARK"), std::string::npos) << notes[0];
  EXPECT_EQ(notes[1], kServer +
                          ": the link's round trips varied from 25 to 155 ms: a pause of more "
                          "than 1870 ms inside a reply could end it early here");
}

// A server whose answers in-band stop coming mid-capture: the next kind paces the bytes for the
// rest of the capture (a SET-BAUDRATE query, then the TCP acknowledgement), said once; no write
// fails while the transport acknowledges its byte, none waits past the limit, and every byte
// reaches the serial port more than 100 ms after the one before, across a jittery link.
struct FallBackCase {
  std::string Name;
  std::function<bool(int)> AnswersMark;   // whether the n-th TIMING-MARK (from 1) is answered
  std::function<bool(int)> AnswersQuery;  // whether the n-th SET-BAUDRATE query is answered
  int LateMark = 0;                       // this TIMING-MARK is answered two seconds late
  std::vector<std::string> Notes;         // what is said once the line is set
  bool EndsPacedByQueries = false;        // else by the TCP acknowledgement
};

std::ostream& operator<<(std::ostream& out, const FallBackCase& c) { return out << c.Name; }

const std::string kSpeedQueryNote =
    kServer +
    ": the device server answers a SET-BAUDRATE query after each command byte: the pause before "
    "the next counts from that answer, whatever lies between";
const std::string kStoppedMarks = kServer +
                                  ": the device server stopped answering a Telnet TIMING-MARK "
                                  "after a command byte: the pause before the next counts from ";
const std::string kStoppedQueries = kServer +
                                    ": the device server stopped answering a SET-BAUDRATE query "
                                    "after a command byte: the pause before the next counts from ";
const std::string kNowByQueries = "its answer to a SET-BAUDRATE query from now on";
const std::string kNowByAcknowledgements =
    "the TCP acknowledgement from now on, which a tunnel or proxy on the way gives too early";

class InBandFallBack : public testing::TestWithParam<FallBackCase> {};

TEST_P(InBandFallBack, TheNextKindPacesTheRestWithEveryByteOnTime) {
  const FallBackCase& c = GetParam();
  ScopedFakeClock time;
  ScriptedServer server(time.Fake);
  std::mt19937 random(11);
  std::uniform_int_distribution<std::uint32_t> way(30, 90);
  server.DelayUp = [&] { return way(random); };
  server.DelayDown = [&] { return way(random); };
  Rfc2217Script script(server);
  int marks = 0;
  int queries = 0;
  auto answer = server.OnPiece;
  server.OnPiece = [&](const ScriptedServer::Piece& piece) {
    if (piece.Bytes.find(Negotiation(DO, TIMING_MARK)) != std::string::npos) {
      ++marks;
      script.AnswersTimingMark = c.AnswersMark(marks);
      script.AnswerDelayMs = marks == c.LateMark ? 2000 : 5;
    }
    if (piece.Bytes.find(ComPortRequest(SET_BAUDRATE, FourBytes(0))) != std::string::npos) {
      script.AnswersSpeed = c.AnswersQuery(++queries);
    }
    answer(piece);
    script.AnswerDelayMs = 5;
  };
  auto device = LoggerLineOver(server);
  ASSERT_TRUE(device);
  device->TakeNotes();
  DeviceChannel channel(*device);
  SendCommand(channel, kCommand);
  SendCommand(channel, kCommand);

  const std::size_t bytes = 2 * (sizeof kCommand - 1);
  ASSERT_EQ(channel.Writes.size(), bytes);
  ASSERT_EQ(script.Serial.size(), bytes) << "every byte written, none refused";
  EXPECT_EQ(device->LossWords(), "");
  const std::uint32_t firstLimit = kAcknowledgementLimitMs + 2 * kDeviceServerAnswerMs + 2;
  std::uniform_int_distribution<std::uint32_t> late(0, 10);
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto [began, returned] = channel.Writes[i];
    EXPECT_LE(returned - began, i == 0 ? firstLimit : kAcknowledgementLimitMs + 2) << "write " << i;
    const std::uint32_t at = std::max(script.Serial[i].first + late(random), previous);
    if (i > 0) {
      EXPECT_GT(at - previous, kCommandBytePauseMs) << "byte " << i;
    }
    previous = at;
  }
  // The jittery link's own variation may be said besides.
  std::vector<std::string> notes = device->TakeNotes();
  std::erase_if(notes, [](const std::string& note) {
    return note.find("the link's round trips varied") != std::string::npos;
  });
  EXPECT_EQ(notes, c.Notes);
  // What travels behind the last byte: the query, or nothing.
  const std::string last = server.Received.back().Bytes;
  EXPECT_EQ(EndsWith(last, ComPortRequest(SET_BAUDRATE, FourBytes(0))), c.EndsPacedByQueries);
  if (!c.EndsPacedByQueries) {
    EXPECT_EQ(last.size(), 1u) << "the byte alone";
  }
  EXPECT_EQ(ReadAll(*device), "") << "no answer, late or not, is data";
}

const auto kAlways = [](int) { return true; };
const auto kNever = [](int) { return false; };

INSTANTIATE_TEST_SUITE_P(
    RfcDevice, InBandFallBack,
    testing::Values(FallBackCase{"ATimingMarkAnsweredOnce",
                                 [](int n) { return n == 1; },
                                 kAlways,
                                 0,
                                 {kTimingMarkNote, kStoppedMarks + kNowByQueries},
                                 true},
                    FallBackCase{"EveryOtherTimingMarkAfterTwenty",
                                 [](int n) { return n <= 20 || n % 2 == 1; },
                                 kAlways,
                                 0,
                                 {kTimingMarkNote, kStoppedMarks + kNowByQueries},
                                 true},
                    FallBackCase{"ATimingMarkAnsweredLate",
                                 kAlways,
                                 kAlways,
                                 10,
                                 {kTimingMarkNote, kStoppedMarks + kNowByQueries},
                                 true},
                    FallBackCase{"ATimingMarkOnceAndNoQuery",
                                 [](int n) { return n == 1; },
                                 kNever,
                                 0,
                                 {kTimingMarkNote, kStoppedMarks + kNowByAcknowledgements},
                                 false},
                    FallBackCase{"AQueryAnsweredOnce",
                                 kNever,
                                 [](int n) { return n == 1; },
                                 0,
                                 {kSpeedQueryNote, kStoppedQueries + kNowByAcknowledgements},
                                 false},
                    FallBackCase{"EveryOtherQuery",
                                 kNever,
                                 [](int n) { return n % 2 == 1; },
                                 0,
                                 {kSpeedQueryNote, kStoppedQueries + kNowByAcknowledgements},
                                 false}),
    [](const testing::TestParamInfo<FallBackCase>& row) { return row.param.Name; });

// Where the transport no longer acknowledges the byte either, the server has stopped answering:
// the write fails within the limit, as on any link.
TEST_F(NetworkPacing, AByteNeitherAnsweredNorAcknowledgedMidCaptureEndsItWithinTheLimit) {
  Server.DelayUp = [] { return 40u; };
  Server.DelayDown = [] { return 40u; };
  auto device = LoggerLineOver(Server);
  ASSERT_TRUE(device);
  comm::DWORD written = 0;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(device->Write(".", 1, written, {}));
  Server.StopAcknowledgingAt(Time.Fake.Tick);
  const std::uint32_t start = Time.Fake.Tick;
  EXPECT_FALSE(device->Write(".", 1, written, {}));
  EXPECT_LE(Time.Fake.Tick - start, kAcknowledgementLimitMs + 2);
  EXPECT_EQ(device->LossWords(), "The connection to the device server " + kServer +
                                     " was lost: the device server stopped answering (no "
                                     "acknowledgement of a byte in 3 s).");
}

// A server that lies about its TIMING-MARKs harms only its own logger's pacing: answers at any
// moment (before the byte could have come, a flood of them either way), only some answered,
// none after a while, speed answers in their place, a close while one is waited for. Each
// command byte still leaves here more than 100 ms after the one before began, no write waits
// past its limits, only a close ends the capture, and every line the logger sent before the end
// is kept.
TEST(NetworkDevicePause, AServerThatLiesAboutItsTimingMarksHarmsOnlyItsOwnPacing) {
  enum class Lie { FloodsAnswers, AnswersSometimes, StopsAnswering, AnswersSpeed, Closes };
  const std::pair<const char*, Lie> lies[] = {{"floods answers", Lie::FloodsAnswers},
                                              {"answers sometimes", Lie::AnswersSometimes},
                                              {"stops answering", Lie::StopsAnswering},
                                              {"answers speed instead", Lie::AnswersSpeed},
                                              {"closes while waited on", Lie::Closes}};
  for (const auto& [name, lie] : lies) {
    SCOPED_TRACE(name);
    ScopedFakeClock time;
    ScriptedServer server(time.Fake);
    server.DelayUp = [] { return 20u; };
    server.DelayDown = [] { return 20u; };
    Rfc2217Script script(server);
    auto device = LoggerLineOver(server);
    ASSERT_TRUE(device);
    ReadAll(*device);
    int pieces = 0;
    bool closing = false;
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    auto answer = server.OnPiece;
    server.OnPiece = [&](const ScriptedServer::Piece& piece) {
      ++pieces;
      if (closing) return;
      const std::string line = "line " + std::to_string(pieces) + "\r\n";
      server.SendAt(piece.At, line);
      lines.emplace_back(piece.At, line);
      const bool late = pieces > 6;
      switch (lie) {
        case Lie::FloodsAnswers:
          for (std::uint32_t ms = 0; ms < 300; ms += 2) {
            server.SendAt(piece.At + ms, Negotiation(ms % 4 ? WILL : WONT, TIMING_MARK));
          }
          break;
        case Lie::AnswersSometimes:
          script.AnswersTimingMark = !late || pieces % 3 != 0;
          break;
        case Lie::StopsAnswering:
          script.AnswersTimingMark = !late;
          break;
        case Lie::AnswersSpeed:
          script.AnswersTimingMark = !late;
          if (late) {
            server.SendAt(piece.At, ComPortRequest(kServerAnswer + SET_BAUDRATE, FourBytes(9600)));
          }
          break;
        case Lie::Closes:
          if (late) {
            script.AnswersTimingMark = false;
            closing = true;
            server.CloseAt(piece.At + 500);
          }
          break;
      }
      answer(piece);
    };
    DeviceChannel channel(*device);
    SendCommand(channel, kCommand);
    SendCommand(channel, kCommand);

    const auto& writes = channel.Writes;
    ASSERT_EQ(writes.size(), 2 * (sizeof kCommand - 1));
    const std::uint32_t firstLimit = kAcknowledgementLimitMs + 2 * kDeviceServerAnswerMs + 2;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_LE(writes[i].second - writes[i].first,
                i == 0 ? firstLimit : kAcknowledgementLimitMs + 2)
          << "write " << i;
      if (i > 0) {
        EXPECT_GT(writes[i].first - writes[i - 1].first, kCommandBytePauseMs) << "write " << i;
      }
    }
    // Answers that stop coming end nothing while the transport acknowledges the bytes.
    const bool ends = lie == Lie::Closes;
    EXPECT_EQ(script.Serial.size() < writes.size(), ends);
    // Every line that came before the device gave up (or the server closed) is kept.
    const std::uint32_t end = writes.back().second;
    std::string expected;
    for (const auto& [at, line] : lines) {
      if (at + 20 < end) expected += line;
    }
    const std::string got = ReadAll(*device);
    EXPECT_EQ(got.substr(0, expected.size()), expected);
  }
}

}  // namespace

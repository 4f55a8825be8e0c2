// What the RFC 2217 and the raw TCP device share, against a scripted device server in simulated
// time, for either kind of link: a server that refuses and says so, a connection closed
// mid-reply, the acknowledgement a write waits for, the server's words before the first
// command, and a stream faster than the line against one the line could carry, the memory
// bounded whatever the server sends.
#include "devices/network_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devices/telnet.h"
#include "tests/support/device_server_script.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network_stream.h"
#include "tests/support/scripted_connection.h"
#include "text/quoted_name.h"

namespace {

using namespace device_server;
using namespace telnet;

class NetworkDevice : public testing::Test {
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

// ser2net negotiates first, then says its words and closes: the open, or the first setting of
// the line, fails with the words quoted, whenever they come.
TEST_F(NetworkDevice, AServerThatSaysItIsBusyAndClosesIsQuoted) {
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
      DeviceFailure opening;
      auto device = OpenOver(c.Address, server, opening);
      bool failed = !device || !device->SetState(LoggerSettings(9600));
      if (!failed) {
        Time.Fake.Advance(wordsAfter + 2);
        comm::DWORD written = 0;
        failed = !device->Write(".", 1, written, {});
        EXPECT_TRUE(server.ReceivedText().find('.') == std::string::npos);
      }
      EXPECT_TRUE(failed);
      EXPECT_EQ(device ? device->Failure().Words : opening.Words, c.Reason);
    }
  }
}

TEST_F(NetworkDevice, AConnectionClosedMidReplyHandsOverWhatCameFirst) {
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
  EXPECT_EQ(device->Failure().Words, "the connection was reset by the device server");
  comm::DWORD written = 0;
  EXPECT_FALSE(device->Write("x", 1, written, {}));
}

TEST_F(NetworkDevice, AByteNeverAcknowledgedFailsItsWriteWithinTheLimit) {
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
TEST_F(NetworkDevice, AWriteReturnsOnceTheServerHasTheByte) {
  Server.DelayUp = [] { return 70u; };
  Server.DelayDown = [] { return 40u; };
  auto device = Open(kRawServer);
  ASSERT_TRUE(device);
  const std::uint32_t start = Time.Fake.Tick;
  comm::DWORD written = 0;
  ASSERT_TRUE(device->Write(".", 1, written, {}));
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Time.Fake.Tick - start, 110u);
}

// A server that sends more than the line at the speed set could carry is no logger: the
// connection ends with words that say so, after a bounded number of bytes, and the device's
// queue stays small however the reader takes the bytes.
TEST_F(NetworkDevice, AFloodFasterThanTheLineEndsTheConnectionWithTheMemoryBounded) {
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
    auto device = OpenOver(kServer, server);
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
TEST_F(NetworkDevice, StreamsTheLineCouldCarryPassWhole) {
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
    auto device = OpenOver(c.Address, server);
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

// A banner, a greeting: what the server says before the first command byte is its own. It
// reaches no read and becomes a note, quoted and cut to a note's length.
TEST_F(NetworkDevice, WhatTheServerSaysBeforeTheFirstCommandIsANote) {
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
    auto device = OpenOver(c.Address, server);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetState(LoggerSettings(9600)));
    device->TakeNotes();
    comm::DWORD written = 0;
    ASSERT_TRUE(device->Write(".", 1, written, {}));
    const std::string reply = "the logger's reply\r\n";
    server.SendAt(Time.Fake.Tick + 30, c.Address == kServer ? Escaped(reply) : reply);
    EXPECT_EQ(ReadAll(*device), reply);
    std::vector<std::string> notes;
    if (!c.Note.empty()) notes.push_back(c.Note);
    if (c.Address == kServer) notes.push_back(kTimingMarkNote);
    EXPECT_EQ(device->TakeNotes(), notes);
    ASSERT_TRUE(device->Write(".", 1, written, {}));
    EXPECT_TRUE(device->TakeNotes().empty()) << "only what came before the first command";
  }
}

}  // namespace

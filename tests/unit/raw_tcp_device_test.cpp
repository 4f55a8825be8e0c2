// The raw TCP device against a scripted device server in simulated time: bytes as they are
// both ways, no negotiation and no line settings (said in notes), no modem lines; a stream past
// the fastest logger's line ends the connection.
#include "devices/raw_tcp_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/device_server_script.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network_stream.h"
#include "tests/support/scripted_connection.h"

namespace {

using namespace device_server;

class RawTcpDevice : public testing::Test {
 protected:
  std::unique_ptr<CommDevice> Open(const std::string& address = kRawServer) {
    return OpenOver(address, Server, Opening);
  }
  std::unique_ptr<CommDevice> OpenAndSet(comm::DWORD baudRate = 9600) {
    auto device = Open();
    if (device && !device->SetState(LoggerSettings(baudRate))) return nullptr;
    return device;
  }

  ScopedFakeClock Time;
  ScriptedServer Server{Time.Fake};
  DeviceFailure Opening;
};

// A raw link: bytes as they are, no negotiation, the server's speed stays; a busy server's
// words come within the settle time.
TEST_F(RawTcpDevice, ARawLinkCarriesBytesAsTheyAre) {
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

// A raw link past 115200 baud: the words say which speed it was judged by, and why.
TEST_F(RawTcpDevice, ARawLinkIsJudgedByTheFastestLoggerLine) {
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

}  // namespace

// The command exchange in real time over a pseudo-terminal, timed on the far side.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "serial/command_exchange.h"
#include "serial/commport.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

class ExchangePty : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1) << Port.OpenFailure();
  }
  PtyPair Pty;
  COMMPORT Port;
  char Line[500] = {};
};

TEST_F(ExchangePty, CommandBytesArriveMoreThan100msApart) {
  FarSideRecorder far(Pty.Master);
  const auto called = Clock::now();
  SendCommand(Port, "..000300PDADF");
  const auto arrivals = far.WaitFor(13, std::chrono::seconds(1));
  ASSERT_EQ(arrivals.size(), 13u);
  std::string bytes;
  auto previous = called;
  for (const auto& arrival : arrivals) {
    const double gap = MsBetween(previous, arrival.At);
    EXPECT_GT(gap, 100.0);
    EXPECT_LT(gap, 150.0);
    previous = arrival.At;
    bytes.push_back(arrival.Byte);
  }
  EXPECT_EQ(bytes, "..000300PDADF") << "nothing added before or after the command";
}

TEST_F(ExchangePty, ReplyEndsJustOverTwoSecondsAfterItsLastByte) {
  Pty.Send("first line\r\nlast line without end");
  const auto sent = Clock::now();
  EXPECT_EQ(ReadLine(Port, Line, sizeof Line, 2000, "\r\n"), 10u);
  EXPECT_STREQ(Line, "first line");
  EXPECT_EQ(ReadLine(Port, Line, sizeof Line, 2000, "\r\n"), 21u);
  const double lineDelivered = MsBetween(sent, Clock::now());
  EXPECT_STREQ(Line, "last line without end");
  EXPECT_GT(lineDelivered, 2000.0);
  EXPECT_LT(lineDelivered, 2100.0);
  const auto waitStart = Clock::now();
  EXPECT_EQ(ReadLine(Port, Line, sizeof Line, 2000, "\r\n"), 0u);
  const double silence = MsBetween(waitStart, Clock::now());
  EXPECT_GT(silence, 2000.0);
  EXPECT_LT(silence, 2100.0);
}

TEST_F(ExchangePty, SteadyStreamWithoutLineEndsKeepsOneCallReading) {
  // The stream itself: a byte every 400 ms, never two seconds of silence.
  std::thread writer([this] {
    for (int i = 0; i < 8; ++i) {
      Pty.Send(std::string(1, static_cast<char>('a' + i)));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  const auto start = Clock::now();
  const unsigned count = ReadLine(Port, Line, sizeof Line, 2000, "\r\n");
  writer.join();
  EXPECT_EQ(count, 8u);
  EXPECT_STREQ(Line, "abcdefgh");
  EXPECT_GT(MsBetween(start, Clock::now()), 2800.0 + 2000.0);
}

TEST_F(ExchangePty, HangUpEndsTheReadAtOnceWithWhatCame) {
  Pty.Send("partial");
  // The adapter is pulled 300 ms into the wait for the rest of the line.
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pty.CloseMaster();
  });
  const auto start = Clock::now();
  const unsigned count = ReadLine(Port, Line, sizeof Line, 2000, "\r\n");
  const double took = MsBetween(start, Clock::now());
  unplug.join();
  EXPECT_EQ(count, 7u);
  EXPECT_STREQ(Line, "partial");
  EXPECT_LT(took, 1000.0) << "no waiting for silence on a dead line";
  EXPECT_EQ(Port.ConnectionLost(), 1);
  EXPECT_EQ(ReadLine(Port, Line, sizeof Line, 2000, "\r\n"), 0u);
}

}  // namespace

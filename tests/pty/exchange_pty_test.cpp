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
    ASSERT_EQ(Port.OpenDevice(Pty.SlavePath.c_str(), 9600), 1) << Port.OpenFailure().Words;
  }
  PtyPair Pty;
  COMMPORT Port;
  char Line[500] = {};
};

// The sender's pause is judged by the time the whole command took to reach the far side: a
// byte may reach it late on a loaded machine but never early, so the last byte's arrival is at
// least the sum of the pauses after the call, whatever the delivery did to single gaps. A gap
// below the far-side floor is a byte sent too soon after the one before.
TEST_F(ExchangePty, CommandBytesArriveMoreThan100msApart) {
  const std::string command = "..000300PDADF";
  FarSideRecorder far(Pty.Master);
  const auto called = Clock::now();
  SendCommand(Port, command.c_str());
  const auto arrivals = far.WaitFor(command.size(), std::chrono::seconds(3));
  ASSERT_EQ(arrivals.size(), command.size());
  std::string bytes;
  auto previous = called;
  for (const auto& arrival : arrivals) {
    EXPECT_GT(MsBetween(previous, arrival.At), kFarSideGapFloorMs);
    previous = arrival.At;
    bytes.push_back(arrival.Byte);
  }
  EXPECT_EQ(bytes, command) << "nothing added before or after the command";
  const double perByte =
      MsBetween(called, arrivals.back().At) / static_cast<double>(command.size());
  EXPECT_GT(perByte, 100.0) << "each pause more than 100 ms";
  EXPECT_LT(perByte, 110.0) << "and not much more";
  EXPECT_EQ(Port.Side().PausePassedMs(), 0) << "a write to a port returns as its byte leaves";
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

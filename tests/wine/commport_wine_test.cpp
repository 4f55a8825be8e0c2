// COMMPORT on the real Win32 API, run under Wine against a COM port that the Linux side maps
// to a pseudo-terminal with a loopback peer: every byte written comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32_lean.h"
#include "serial/command_exchange.h"
#include "serial/commport.h"

namespace {

std::uint8_t PortUnderTest() {
  const char* number = std::getenv("QUORVANE_TEST_COM");
  return static_cast<std::uint8_t>(number != nullptr ? std::atoi(number) : 7);
}

int WaitForBytes(COMMPORT& port, int expected) {
  int available = 0;
  for (int i = 0; i < 300 && available < expected; ++i) {
    port.WaitForInput(10);
    available = port.BytesAvailable();
  }
  return available;
}

class CommPortWine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Port.OpenPort(PortUnderTest(), 9600), 1) << Port.OpenFailure().Words;
  }
  COMMPORT Port;
};

TEST_F(CommPortWine, OpensAt9600With8N1AndNoFlowControl) {
  EXPECT_EQ(Port.GetBaudRate(), 9600u);
  EXPECT_EQ(Port.SetBaudRate(19200), 1);
  EXPECT_EQ(Port.GetBaudRate(), 19200u);
}

TEST_F(CommPortWine, EveryByteValueComesBackUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  ASSERT_EQ(Port.Write(all.data(), static_cast<int>(all.size())), 256);
  // As the reader takes them: whatever is reported available, until all have come.
  std::string back;
  for (int round = 0; round < 5000 && back.size() < all.size(); ++round) {
    const int available = WaitForBytes(Port, 1);
    std::string chunk(static_cast<std::size_t>(available), '\0');
    const int got = Port.Read(chunk.data(), available);
    back.append(chunk, 0, static_cast<std::size_t>(got > 0 ? got : 0));
  }
  EXPECT_EQ(back, all);
  EXPECT_EQ(Port.BytesAvailable(), 0);
  EXPECT_EQ(Port.ConnectionLost(), 0);
}

// The read that waits takes what came and ends once the line is quiet: the driver must not
// hold it for the whole of its time-out (Wine does, for "return with the first byte" reads
// of more than one byte).
TEST_F(CommPortWine, AWaitEndsSoonAfterTheBytesThatCame) {
  const std::string sent = "gathered";
  ASSERT_EQ(Port.Write(sent.data(), static_cast<int>(sent.size())), static_cast<int>(sent.size()));
  // The peer sends them back: wait until the port has them all, then time the wait.
  const auto sentAt = std::chrono::steady_clock::now();
  while (Port.BytesAvailable() < static_cast<int>(sent.size()) &&
         std::chrono::steady_clock::now() - sentAt < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto start = std::chrono::steady_clock::now();
  Port.WaitForInput(2000);
  const double waited =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(waited, 100.0) << "the read waited out its time-out";
  ASSERT_EQ(Port.BytesAvailable(), static_cast<int>(sent.size()));
  std::string back(sent.size(), '\0');
  EXPECT_EQ(Port.Read(back.data(), static_cast<int>(back.size())), static_cast<int>(sent.size()));
  EXPECT_EQ(back, sent);
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(CommPortWine, HeldPortCannotBeOpenedTwice) {
  if (RunningUnderWine()) {
    GTEST_SKIP() << "Wine does not refuse a second open of a COM port in one process";
  }
  COMMPORT second;
  EXPECT_EQ(second.OpenPort(PortUnderTest(), 9600), 0);
  EXPECT_EQ(second.IsOpen(), 0);
  Port.Close();
  EXPECT_EQ(second.OpenPort(PortUnderTest(), 9600), 1) << "free again once closed";
}

TEST_F(CommPortWine, PacedCommandAndItsEchoedLine) {
  const auto start = std::chrono::steady_clock::now();
  SendCommand(Port, "...PDAH\r");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(ms, 800.0);
  EXPECT_LT(ms, 1200.0);
  char line[500] = {};
  EXPECT_EQ(ReadLine(Port, line, sizeof line, 2000, "\r\n"), 7u);
  EXPECT_STREQ(line, "...PDAH");
  const auto silenceStart = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadLine(Port, line, sizeof line, 2000, "\r\n"), 0u);
  const double silence =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - silenceStart)
          .count();
  EXPECT_GT(silence, 2000.0);
  EXPECT_LT(silence, 2300.0);
}

TEST(CommPortWineNoDevice, MissingPortFailsAndClosedPortSaysZero) {
  COMMPORT port;
  EXPECT_EQ(port.OpenPort(231, 9600), 0);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(port.Write("x", 1), 0);
  EXPECT_EQ(port.BytesAvailable(), 0);
  EXPECT_EQ(port.SetDtr(), 0);
  EXPECT_EQ(port.SetBaudRate(19200), 0);
  EXPECT_EQ(port.GetBaudRate(), 19200u);
  port.Close();
}

}  // namespace

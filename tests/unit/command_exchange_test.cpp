/*
 * Checks how ReadLine cuts an incoming byte stream into lines and how SendCommand paces the bytes
 * going out, all in simulated time. A test scripts what arrives on a ScriptedLine and when, calls
 * through a FakeCommunicator on that line, then compares the result and the ticks that passed.
 * Time-outs and pauses must be exceeded, not just reached, so the expected times end in one extra
 * tick: 2001 for a time-out of 2000, 101 for a pause of 100.
 */
#include "serial/command_exchange.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/fake_communicator.h"
#include "tests/support/scoped_stop_request.h"

namespace {

// One return of ReadLine. Count can be larger than the length of Stored, because characters that
// no longer fit in the buffer are still counted.
struct Line {
  unsigned Count;
  std::string Stored;
  bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed row's lines with it.
std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << "{" << line.Count << ", \"" << line.Stored << "\"}";
}

struct FramingCase {
  std::string Name;
  std::string Input;
  // Null and "" are different sets: with null a line feed ends a line, with "" only a NUL does.
  // Both drop carriage returns.
  const char* Terminators;
  std::uint16_t Maximum;
  bool WithBuffer;
  std::vector<Line> Expected;
};

// Reads lines until one call returns 0, with the input all waiting at the start.
std::vector<Line> ReadAllLines(const FramingCase& c) {
  ScopedFakeClock time;
  ScriptedLine wire(time.Fake);
  FakeCommunicator channel(wire);
  wire.DeliverAfter(0, c.Input);
  std::vector<Line> lines;
  for (;;) {
    // The fill shows whether anything was stored, and the eight extra bytes keep buffer[0] valid
    // when Maximum is 0.
    std::vector<char> buffer(c.Maximum + 8, '#');
    const unsigned count =
        ReadLine(channel, c.WithBuffer ? buffer.data() : nullptr, c.Maximum, 2000, c.Terminators);
    if (count == 0) break;
    std::string stored;
    // A '#' still in place means no text and no terminating NUL were written, so the buffer must
    // not be read as a string. A row whose line began with '#' would therefore look as if nothing
    // had been stored.
    if (c.WithBuffer && buffer[0] != '#') stored = std::string(buffer.data());
    lines.push_back({count, stored});
    // Bounds the loop if ReadLine never returns 0, so the row fails on its comparison instead of
    // hanging.
    if (lines.size() > 10) break;
  }
  return lines;
}

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesTheLinesOfTheWire) {
  EXPECT_EQ(ReadAllLines(GetParam()), GetParam().Expected);
}

// Longer than the largest Maximum in the table. It has to stay above the table, since objects of
// one file are initialised in the order of their definitions.
const std::string k600(600, 'x');

// A Maximum counts the terminating NUL: 500 keeps 499 of 600 characters and 2 keeps one of three,
// while Count stays 600 and 3. Inputs with a NUL inside are given their length, as the string
// would otherwise end there. In EmptySetOnlyNulEnds the line feed is an ordinary character, so A,
// B, LF and C make 4.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    testing::Values(
        FramingCase{"CrLfEndsLines", "AB\r\nCD\r\n", "\r\n", 500, true, {{2, "AB"}, {2, "CD"}}},
        FramingCase{"LeadingLineEndsAreSkipped", "\r\n\r\nX\n", "\r\n", 500, true, {{1, "X"}}},
        FramingCase{"NulEndsALineWithAnySet",
                    std::string("A\0B\n", 4),
                    "\r\n",
                    500,
                    true,
                    {{1, "A"}, {1, "B"}}},
        FramingCase{
            "NullSetMeansLfAndDropsCr", "AB\r\nA\rB\n", nullptr, 500, true, {{2, "AB"}, {2, "AB"}}},
        FramingCase{
            "EmptySetOnlyNulEnds", std::string("A\rB\nC\0", 6), "", 500, true, {{4, "AB\nC"}}},
        FramingCase{"LongLineIsCutButCounted",
                    k600 + "\n",
                    "\r\n",
                    500,
                    true,
                    {{600, std::string(499, 'x')}}},
        FramingCase{"NullBufferCountsTheSame",
                    "AB\r\n" + k600 + "\n",
                    "\r\n",
                    500,
                    false,
                    {{2, ""}, {600, ""}}},
        FramingCase{"MaximumOfOneStoresNothing", "ABC\n", "\r\n", 1, true, {{3, ""}}},
        FramingCase{"MaximumOfZeroStoresNothing", "ABC\n", "\r\n", 0, true, {{3, ""}}},
        FramingCase{"MaximumOfTwoStoresOne", "ABC\n", "\r\n", 2, true, {{3, "A"}}},
        FramingCase{"LastLineWithoutEndComesAfterSilence",
                    "AB\r\nlast",
                    "\r\n",
                    500,
                    true,
                    {{2, "AB"}, {4, "last"}}},
        FramingCase{"HighBytesAreCharacters", "\x80\xff\n", "\r\n", 500, true, {{2, "\x80\xff"}}}),
    [](const testing::TestParamInfo<FramingCase>& row) { return row.param.Name; });

class Exchange : public testing::Test {
 protected:
  // The order of these members matters: Wire is built on the clock in Time, and Channel on Wire.
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  FakeCommunicator Channel{Wire};
  char Buffer[500] = {};

  unsigned ReadOne() { return ReadLine(Channel, Buffer, sizeof Buffer, 2000, "\r\n"); }
};

TEST_F(Exchange, SilenceEndsTheReplyOnlyAfterMoreThanTheTimeOut) {
  const auto start = Time.Fake.Tick;
  EXPECT_EQ(ReadOne(), 0u);
  EXPECT_EQ(Time.Fake.Tick - start, 2001u);
  EXPECT_LT(Wire.WaitCalls, 5u) << "waiting for silence should sleep, not poll";
}

TEST_F(Exchange, SilenceIsMeasuredFromTheLastByteTaken) {
  // The bytes come at 1500, 3499 and 5498. Each restarts the silence, so the call ends at 5498 +
  // 2001 = 7499.
  Wire.DeliverAfter(1500, "abc", 1999);  // gaps just under the time-out keep one call going
  const auto start = Time.Fake.Tick;
  EXPECT_EQ(ReadOne(), 3u);
  EXPECT_STREQ(Buffer, "abc");
  EXPECT_EQ(Time.Fake.Tick - start, 1500u + 2u * 1999u + 2001u);
}

TEST_F(Exchange, AGapOfMoreThanTheTimeOutEndsTheLine) {
  Wire.DeliverAfter(0, "ab");
  // One tick after the first call gives up at 2001, so these bytes belong to the second call.
  Wire.DeliverAfter(2002, "cd\n");
  EXPECT_EQ(ReadOne(), 2u);
  EXPECT_STREQ(Buffer, "ab");
  EXPECT_EQ(ReadOne(), 2u);
  EXPECT_STREQ(Buffer, "cd");
}

TEST_F(Exchange, ABytePassingTheTimeOutWhileWaitingIsStillTaken) {
  // A silence of exactly 2000 has not yet exceeded the time-out.
  Wire.DeliverAfter(2000, "z\n");
  EXPECT_EQ(ReadOne(), 1u);
}

TEST_F(Exchange, CountSaturatesInsteadOfWrappingToZero) {
  // In 16 bits 70000 would wrap to 4464, and 65536 to 0, which a caller takes for the end of the
  // reply. The count stops at 65535 instead.
  Wire.DeliverAfter(0, std::string(70000, 'q') + "\n");
  EXPECT_EQ(ReadOne(), 65535u);
  EXPECT_EQ(std::string(Buffer), std::string(499, 'q'));
}

TEST_F(Exchange, LostDeviceReturnsAtOnceWithWhatArrived) {
  Wire.DeliverAfter(0, "part");
  Wire.HangUpAt(Time.Fake.Tick + 10);
  Wire.DeliverAfter(20, "never\n");
  const auto start = Time.Fake.Tick;
  EXPECT_EQ(ReadOne(), 4u);
  EXPECT_STREQ(Buffer, "part");
  EXPECT_EQ(ReadOne(), 0u);
  EXPECT_LE(Time.Fake.Tick - start, 10u);
}

TEST_F(Exchange, SevenByteCommandIsSevenPacedWrites) {
  const auto start = Time.Fake.Tick;
  SendCommand(Channel, "...PDAC");
  ASSERT_EQ(Wire.SentText(), "...PDAC");
  std::uint32_t previous = start;
  // Seven waits of 101 ticks come to 707. Each byte is preceded by its pause and none follows the
  // last.
  for (const auto& byte : Wire.Sent) {
    EXPECT_GT(byte.At - previous, 100u);
    previous = byte.At;
  }
  EXPECT_GT(Time.Fake.Tick - start, 700u);
  EXPECT_EQ(Time.Fake.Tick, previous) << "returns right after the last write";
}

// What a channel says had passed of the pause when its write returned shortens the wait after
// that return, never below the pause from the moment the write began; a cable says 0 and gets
// the pause it always had.
struct PaceCase {
  std::string Name;
  std::uint32_t WriteTakesMs;
  // Negative when the channel needs more than the usual pause: -12 makes the wait after the write
  // 101 + 12 = 113.
  int PassedMs;
  std::uint32_t ExpectedBetweenWrites;  // from a byte leaving to the next
};

class Pacing : public testing::TestWithParam<PaceCase> {};

TEST_P(Pacing, TheWaitAfterAWriteCountsWhatHadPassed) {
  const PaceCase& c = GetParam();
  ScopedFakeClock time;
  ScriptedLine wire(time.Fake);
  FakeCommunicator channel(wire);
  channel.WriteTakesMs = c.WriteTakesMs;
  channel.Passed.Ms = c.PassedMs;
  const auto start = time.Fake.Tick;
  SendCommand(channel, "..PDAC");
  ASSERT_EQ(wire.SentText(), "..PDAC");
  EXPECT_EQ(wire.Sent[0].At - start, 101u) << "the first byte waits the whole pause";
  for (std::size_t i = 1; i < wire.Sent.size(); ++i) {
    EXPECT_EQ(wire.Sent[i].At - wire.Sent[i - 1].At, c.ExpectedBetweenWrites) << "byte " << i;
  }
}

// The time credited is never more than the write itself took. With 70 and 50 the wait is 101 - 50
// = 51 after the 70; with 10 and 80 only 10 counts, so 10 + 91 gives 101 again.
INSTANTIATE_TEST_SUITE_P(
    Exchange, Pacing,
    testing::Values(PaceCase{"ACable", 0, 0, 101},
                    PaceCase{"ACableWhoseWriteTakesTime", 30, 0, 131},
                    PaceCase{"ALinkWhoseByteWasOnItsWay", 70, 50, 70 + 51},
                    PaceCase{"ALinkWithAGuard", 1, -12, 1 + 113},
                    PaceCase{"NeverSoonerThanThePauseFromTheWrite", 10, 80, 101},
                    PaceCase{"MoreThanAllOfThePause", 40, 250, 101}),
    [](const testing::TestParamInfo<PaceCase>& row) { return row.param.Name; });

TEST_F(Exchange, EmptyCommandNeitherSendsNorWaits) {
  const auto start = Time.Fake.Tick;
  SendCommand(Channel, "");
  EXPECT_TRUE(Wire.Sent.empty());
  EXPECT_EQ(Time.Fake.Tick, start);
}

TEST_F(Exchange, ClosedChannelStillPacesAndTimesOutButSendsNothing) {
  Channel.Open = false;
  Wire.DeliverAfter(0, "ignored\n");
  const auto start = Time.Fake.Tick;
  // Eleven bytes at 101 ticks each make 1111, although none is written.
  SendCommand(Channel, "..0000PDAE3");
  EXPECT_TRUE(Wire.Sent.empty());
  EXPECT_GT(Time.Fake.Tick - start, 1100u);
  const auto readStart = Time.Fake.Tick;
  EXPECT_EQ(ReadOne(), 0u);
  EXPECT_GT(Time.Fake.Tick - readStart, 2000u);
}

TEST_F(Exchange, WriteThatFailsOnALostDeviceEndsTheSending) {
  const auto start = Time.Fake.Tick;
  // The two bytes leave at 101 and 202; the third is due at 303, when the device has gone.
  Wire.HangUpAt(start + 250);
  SendCommand(Channel, "..0000PDAE3");
  EXPECT_EQ(Wire.SentText(), "..") << "two bytes went out before the device went away";
  EXPECT_LT(Time.Fake.Tick - start, 400u) << "the other nine pauses are not waited out";
}

TEST_F(Exchange, StopRequestEndsSendingAndReadingAtOnce) {
  ScopedStopRequest stop;
  Wire.DeliverAfter(0, std::string(5000, 'x'), 1);
  Wire.DeliverAfter(100, "a line\r\n");
  const auto start = Time.Fake.Tick;
  // Requested before either call, so each has to notice it before its first byte or pause, even
  // with input already waiting.
  stop.Request(SIGTERM);
  EXPECT_EQ(ReadOne(), 0u) << "a logger that never stops talking does not hold the stop up";
  EXPECT_EQ(Time.Fake.Tick, start);
  SendCommand(Channel, "...PDAC");
  EXPECT_TRUE(Wire.Sent.empty());
}

TEST_F(Exchange, NothingIsWrittenToTheBufferBeforeTheFirstCharacter) {
  Buffer[0] = '#';
  Wire.DeliverAfter(0, "\r\n\r\n");
  EXPECT_EQ(ReadOne(), 0u);
  // Skipped line ends store nothing, not even a NUL, so after a return of 0 the buffer still holds
  // its earlier content.
  EXPECT_EQ(Buffer[0], '#');
}

}  // namespace

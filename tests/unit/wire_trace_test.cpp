/*
 * Checks the text a WireTrace produces and that a device wrapped for tracing still behaves as its
 * caller expects. The trace tests pass bytes and events between Begin and End to an in-memory
 * output, then compare the finished text or the lines LinesOf cuts from it. Each test sets up a
 * ScopedFakeClock before its trace, so the expected time columns are exact. The device tests put
 * ToldDevice, or an opener that fails, behind TracedOpener and look at both sides: what the caller
 * gets back and what the trace says about it.
 */
#include "devices/wire_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/comm_values.h"
#include "devices/traced_device.h"
#include "tests/support/fake_clock.h"

namespace {

struct TraceText final : TraceOutput {
  void Write(std::string_view text) override { Text.append(text); }
  std::string Text;
};

// Text after the last line end is dropped, so "a\nb" gives just "a"; the line counts in the tests
// therefore also require a finished last line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Only printable ASCII and line ends: nothing a logger sent can reach a terminal raw.
bool PlainText(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\n' && (byte < 0x20 || byte >= 0x7F)) return false;
  }
  return true;
}

// The 26 reply bytes come in pieces of 10 and 16, but the trace joins them and cuts at 16. The
// first line keeps the time of its first byte, 101 + 3 = 104 ms. The other 10 bytes, starting with
// the R of LOGGER, all came in the second piece and so carry 109 ms.
TEST(WireTrace, BytesOfOneDirectionGoSixteenALineAndEachTurnStartsOne) {
  ScopedFakeClock clock;
  TraceText out;
  WireTrace trace(out);
  trace.Begin("COM3");
  clock.Fake.Advance(101);
  trace.Sent("P", 1);
  clock.Fake.Advance(3);
  const std::string reply = "DL-4 FIELD LOGGER\r\nREADY\r\n";
  trace.Received(reply.data(), 10);
  clock.Fake.Advance(5);
  trace.Received(reply.data() + 10, reply.size() - 10);
  clock.Fake.Advance(2001);
  trace.Event("line set to 19200 8N1");
  trace.End();
  const std::vector<std::string> lines = LinesOf(out.Text);
  ASSERT_EQ(lines.size(), 7U) << out.Text;
  EXPECT_EQ(lines[0].rfind("Wire trace of COM3, begun 2024-03-07 09:05:03 UTC", 0), 0U);
  // A full line has 16 pairs of hex digits and 15 spaces, 47 columns, then two spaces before the
  // text. One byte fills 2 of these columns, so 45 + 2 = 47 spaces keep the text column aligned:
  // the 46 here and the one before the bar.
  EXPECT_EQ(lines[2], "      101  09:05:03  > 50" + std::string(46, ' ') + " |P|");
  EXPECT_EQ(lines[3],
            "      104  09:05:03  < 44 4c 2d 34 20 46 49 45 4c 44 20 4c 4f 47 47 45  "
            "|DL-4 FIELD LOGGE|");
  EXPECT_EQ(lines[4].substr(0, 31), "      109  09:05:03  < 52 0d 0a");
  EXPECT_NE(lines[4].find("|R..READY..|"), std::string::npos);
  EXPECT_EQ(lines[5], "     2110  09:05:03  - line set to 19200 8N1");
  EXPECT_EQ(lines[6], "     2110  09:05:03  - end: 1 bytes sent, 26 received");
}

TEST(WireTrace, APauseInTheBytesStartsALine) {
  ScopedFakeClock clock;
  TraceText out;
  WireTrace trace(out);
  trace.Begin("x");
  trace.Received("ab", 2);
  // The limit itself is still no pause: after exactly kGapThatStartsALineMs "c" joins "ab", and
  // one millisecond more puts "d" on its own line. With two heading lines and the end line that
  // makes five.
  clock.Fake.Advance(WireTrace::kGapThatStartsALineMs);
  trace.Received("c", 1);
  clock.Fake.Advance(WireTrace::kGapThatStartsALineMs + 1);
  trace.Received("d", 1);
  trace.End();
  const std::vector<std::string> lines = LinesOf(out.Text);
  ASSERT_EQ(lines.size(), 5U) << out.Text;
  EXPECT_NE(lines[2].find("|abc|"), std::string::npos);
  EXPECT_NE(lines[3].find("|d|"), std::string::npos);
}

TEST(WireTrace, WhatALoggerOrServerSendsIsShownOnlyAsPlainText) {
  ScopedFakeClock clock;
  TraceText out;
  WireTrace trace(out);
  // Control sequences enter by every route the test can reach: the device name here, then the
  // received bytes, then the words of an event.
  trace.Begin("tcp://h:1\x1b]0;owned\x07");
  std::string hostile = "\x1b[2J\x1b]0;title\x07\r\n\xff\xfe\xe2\x80\xae\x9b";
  trace.Received(hostile.data(), hostile.size());
  trace.Event("note: the device server said '" + hostile + "'");
  trace.End();
  EXPECT_TRUE(PlainText(out.Text)) << out.Text;
  EXPECT_NE(out.Text.find("1b 5b 32 4a"), std::string::npos);
}

TEST(WireTrace, AFloodIsCutAtTheLimitAndTheEndSaysSo) {
  ScopedFakeClock clock;
  TraceText out;
  constexpr std::size_t kLimit = 4096;
  WireTrace trace(out, kLimit);
  trace.Begin("rfc2217://server:7001");
  // At 16 bytes a line this would take 62,500 lines, far beyond 4096 characters. The byte count
  // must go on after the writing stops, and the closing lines need room kept for them, or the
  // checks below fail.
  const std::string flood(1'000'000, 'x');
  trace.Received(flood.data(), flood.size());
  trace.Event("lost");
  trace.End();
  EXPECT_LE(out.Text.size(), kLimit);  // the closing lines within it
  EXPECT_NE(out.Text.find("1000000 received"), std::string::npos) << out.Text;
  EXPECT_NE(out.Text.find("lines were left out"), std::string::npos);
}

// A device that answers as told and remembers what it was given.
class ToldDevice final : public CommDevice {
 public:
  bool GetProperties(comm::COMMPROP& properties) override {
    properties = {};
    return true;
  }
  bool Setup(comm::DWORD, comm::DWORD) override { return true; }
  bool GetState(comm::DCB& dcb) override {
    dcb = State;
    return true;
  }
  bool SetState(const comm::DCB& dcb) override {
    State = dcb;
    return true;
  }
  bool ClearError(comm::DWORD& errors, comm::COMSTAT& status) override {
    errors = 0;
    status = {};
    status.cbInQue = static_cast<comm::DWORD>(Incoming.size());
    return true;
  }
  // Bytes are handed over before Lost is looked at, so one call can both deliver data and fail. A
  // caller must therefore use the count in read even when the result is false.
  bool Read(void* buffer, comm::DWORD count, comm::DWORD& read,
            const comm::COMMTIMEOUTS&) override {
    read = std::min<comm::DWORD>(count, static_cast<comm::DWORD>(Incoming.size()));
    Incoming.copy(static_cast<char*>(buffer), read);
    Incoming.erase(0, read);
    if (Lost) return Fail({DeviceFailure::Kind::Gone, "the connection was reset"});
    return true;
  }
  bool Write(const void* buffer, comm::DWORD count, comm::DWORD& written,
             const comm::COMMTIMEOUTS&) override {
    Outgoing.append(static_cast<const char*>(buffer), count);
    written = count;
    // Each write leaves one note, which stays here until TakeNotes empties the list; this lets the
    // test see whether a note is lost or handed out twice.
    Notes.push_back("the device server paced by TIMING-MARK");
    return true;
  }
  bool Escape(comm::DWORD) override { return true; }
  bool Purge(comm::DWORD) override { return true; }
  std::vector<std::string> TakeNotes() override { return std::exchange(Notes, {}); }
  int PausePassedMs() const override { return 42; }

  comm::DCB State{};
  std::string Incoming = "REPLY\r\n";
  std::string Outgoing;
  std::vector<std::string> Notes;
  bool Lost = false;
};

TEST(TracedDevice, HandsEveryCallOnUnchangedAndTracesIt) {
  ScopedFakeClock clock;
  TraceText out;
  WireTrace trace(out);
  auto owned = std::make_unique<ToldDevice>();
  // The reference is taken while owned still holds the device, because the opener moves it out.
  // That also means the opener can deliver the device just once. The reference is good only until
  // the wrapper is destroyed, so it is not used after device.reset().
  ToldDevice& inner = *owned;
  DeviceFailure failure;
  const CommDeviceOpener opener = TracedOpener(
      [&owned](const ResolvedDevice&, DeviceFailure&) { return std::move(owned); }, trace);
  std::unique_ptr<CommDevice> device = opener(ResolvedDevice::Named("rfc2217://h:1"), failure);
  ASSERT_NE(device, nullptr);

  comm::DCB dcb{};
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.fDtrControl = comm::DTR_CONTROL_ENABLE;
  dcb.fRtsControl = comm::RTS_CONTROL_ENABLE;
  EXPECT_TRUE(device->SetState(dcb));
  EXPECT_TRUE(device->SetState(dcb));  // the same line: said once
  EXPECT_EQ(inner.State.BaudRate, 9600U);
  comm::DWORD written = 0;
  EXPECT_TRUE(device->Write("P", 1, written, {}));
  EXPECT_EQ(inner.Outgoing, "P");
  EXPECT_EQ(device->PausePassedMs(), 42);
  // The note was traced at the write and still reaches the caller, once.
  EXPECT_EQ(device->TakeNotes(),
            std::vector<std::string>{"the device server paced by TIMING-MARK"});
  EXPECT_TRUE(device->TakeNotes().empty());
  char buffer[16];
  comm::DWORD read = 0;
  // The whole reply of 7 bytes fits in the 16-byte buffer, so this read returns false with read at
  // 7. The wrapper has to pass on the count and the failure, and trace the bytes as well as the
  // reason.
  inner.Lost = true;
  EXPECT_FALSE(device->Read(buffer, sizeof buffer, read, {}));
  EXPECT_EQ(read, 7U);
  EXPECT_EQ(device->Failure().What, DeviceFailure::Kind::Gone);
  EXPECT_EQ(device->Failure().Words, "the connection was reset");
  // Destroying the device adds the "closed" line, so it has to happen before End finishes the
  // trace.
  device.reset();
  trace.End();

  const std::string& text = out.Text;
  EXPECT_NE(text.find("- opening rfc2217://h:1"), std::string::npos) << text;
  EXPECT_NE(text.find("- line set to 9600 8N1, DTR on, RTS on, flow control none"),
            std::string::npos);
  // The first and the last match being at the same place proves that the words occur once,
  // although SetState was called twice.
  EXPECT_EQ(text.find("line set to"), text.rfind("line set to"));
  EXPECT_NE(text.find("> 50 "), std::string::npos);
  EXPECT_NE(text.find("- note: the device server paced by TIMING-MARK"), std::string::npos);
  EXPECT_EQ(text.find("note:"), text.rfind("note:"));
  EXPECT_NE(text.find("the far end had the bytes 42 ms before the write returned"),
            std::string::npos);
  // The byte comes before what the device sent and heard with it.
  EXPECT_LT(text.find("> 50 "), text.find("- note: the device server paced"));
  EXPECT_NE(text.find("|REPLY..|"), std::string::npos);
  EXPECT_NE(text.find("- reading failed: the connection was reset"), std::string::npos);
  EXPECT_NE(text.find("- closed"), std::string::npos);
}

TEST(TracedDevice, AnOpenThatFailedIsTracedWithItsReason) {
  ScopedFakeClock clock;
  TraceText out;
  WireTrace trace(out);
  const CommDeviceOpener opener = TracedOpener(
      [](const ResolvedDevice&, DeviceFailure& failure) -> std::unique_ptr<CommDevice> {
        // The reason has to reach two places: the caller's own failure object, unchanged, and the
        // trace, which has no device to ask when the opener returns null.
        failure = {DeviceFailure::Kind::NoDevice, "connection refused"};
        return nullptr;
      },
      trace);
  DeviceFailure failure;
  EXPECT_EQ(opener(ResolvedDevice::Named("tcp://h:1"), failure), nullptr);
  EXPECT_EQ(failure.What, DeviceFailure::Kind::NoDevice);
  trace.End();
  EXPECT_NE(out.Text.find("- not opened: connection refused"), std::string::npos) << out.Text;
}

}  // namespace

/*
 * Gathers traced bytes into hex and text lines and hands them, interleaved with event lines, to
 * the output. Sent and Received add to the totals and feed Bytes, which holds an unfinished line
 * until it is full, the direction changes, a pause passes or an event or the end comes. Those
 * lines go through Line, which applies the size limit; the title and the closing lines go straight
 * to the output. The first bytes or event begin the trace if Begin was not called.
 */
#include "devices/wire_trace.h"

#include <cstdio>

#include "platform/clock.h"
#include "text/quoted_name.h"

namespace {

// Events carry a device's words (a server's notes, a failure): long enough for any of ours.
constexpr std::size_t kLongestEvent = 1024;
// The closing lines' most: a stamp, two counts of 20 digits each line, the limit's words.
constexpr std::size_t kRoomForTheEnd = 256;

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string DateOf(const UtcDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second);
  return text;
}

// "  hh:mm:ss" of the UTC clock and the ms since the start, right-aligned: the columns of a line.
std::string StampOf(std::uint32_t ms, const UtcDateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%9u  %s:%s:%s", static_cast<unsigned>(ms),
                TwoDigits(t.Hour).c_str(), TwoDigits(t.Minute).c_str(),
                TwoDigits(t.Second).c_str());
  return text;
}

// The bytes as hex, padded to a full line, and as printable ASCII between bars.
std::string DumpOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex, shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
    hex += ' ';
    shown += byte >= 0x20 && byte < 0x7F ? c : '.';
  }
  // Three characters a byte: 3 bytes give 9, padded to 48, so the text column starts at the same
  // place on a short line.
  hex.resize(WireTrace::kBytesALine * 3, ' ');
  return hex + " |" + shown + "|";
}

}  // namespace

WireTrace::WireTrace(TraceOutput& out, std::size_t limit) : Out(out), Limit(limit) {}

// Writes the closing lines if End was not called, so the output must outlive the trace.
WireTrace::~WireTrace() { End(); }

std::uint32_t WireTrace::SinceStart() { return TickCount() - StartTick; }

std::string WireTrace::Stamp() { return StampOf(SinceStart(), UtcNow()); }

void WireTrace::Begin(std::string_view what) {
  if (Begun) return;
  Begun = true;
  StartTick = TickCount();
  const std::string title = "Wire trace of " + TextCut(what, kLongestEvent) + ", begun " +
                            DateOf(UtcNow()) + "\n" +
                            "       ms  UTC       > sent to the logger, < received from it\n";
  // The title counts towards the limit but is written whatever the limit is.
  Written += title.size();
  Out.Write(title);
}

void WireTrace::Line(std::string_view stamp, std::string_view text) {
  std::string line;
  line.reserve(stamp.size() + text.size() + 3);
  line.append(stamp).append("  ").append(text).append("\n");
  // The limit keeps room for the closing lines.
  if (Written + line.size() + kRoomForTheEnd > Limit) {
    // A line left out adds nothing to Written, so a shorter one after it may still fit.
    ++LeftOut;
    return;
  }
  Written += line.size();
  Out.Write(line);
}

void WireTrace::FinishBytesLine() {
  if (Pending == Direction::None) return;
  const std::string text = std::string(1, static_cast<char>(Pending)) + " " + DumpOf(PendingBytes);
  Line(PendingStamp, text);
  Pending = Direction::None;
  PendingBytes.clear();
}

void WireTrace::Bytes(Direction direction, const unsigned char* bytes, std::size_t count) {
  if (Ended || count == 0) return;
  if (!Begun) Begin("a device");
  const std::uint32_t now = SinceStart();
  // The gap runs from the previous call's bytes, not from the line's start: after bytes at 100 ms,
  // more at 120 join the line, at 121 they start another.
  if (Pending != direction || now - LastByteMs > kGapThatStartsALineMs) FinishBytesLine();
  LastByteMs = now;
  for (std::size_t i = 0; i < count; ++i) {
    if (Pending == Direction::None) {
      Pending = direction;
      // The stamp is that of the line's first byte, though the line is written later. Of 20 bytes
      // in one call, 16 fill a line and 4 wait under a new stamp.
      PendingStamp = Stamp();
    }
    PendingBytes += static_cast<char>(bytes[i]);
    if (PendingBytes.size() == kBytesALine) FinishBytesLine();
  }
}

void WireTrace::Sent(const void* bytes, std::size_t count) {
  SentCount += count;
  Bytes(Direction::Sent, static_cast<const unsigned char*>(bytes), count);
}

void WireTrace::Received(const void* bytes, std::size_t count) {
  ReceivedCount += count;
  Bytes(Direction::Received, static_cast<const unsigned char*>(bytes), count);
}

void WireTrace::Event(std::string_view words) {
  if (Ended) return;
  if (!Begun) Begin("a device");
  // Bytes that came before the event must be written before it.
  FinishBytesLine();
  Line(Stamp(), "- " + TextCut(words, kLongestEvent));
}

void WireTrace::End() {
  if (!Begun || Ended) return;
  // Before the totals, as the gathered bytes would otherwise be lost.
  FinishBytesLine();
  Ended = true;
  std::string last = Stamp() + "  - end: " + std::to_string(SentCount) + " bytes sent, " +
                     std::to_string(ReceivedCount) + " received\n";
  if (LeftOut > 0) {
    last += "The trace reached its limit of " + std::to_string(Limit) +
            " bytes: " + std::to_string(LeftOut) + " lines were left out.\n";
  }
  Out.Write(last);
}

// A trace of the wire: every byte both ways with its time, and what happened to the line
// (speeds, modem lines, purges, the device's notes, failures), as a hex and text dump that a
// technician reads and sends to support. The bytes are shown as hex and as printable ASCII
// only, and every other text passes TextCut, so that nothing a logger or a server sent can
// drive the terminal the trace is shown on. The trace is bounded: past its limit only its end
// is written, with a count of what was left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "devices/comm_device.h"

// Where a trace's lines go (the front end gives a file).
class TraceOutput {
 public:
  virtual ~TraceOutput() = default;
  virtual void Write(std::string_view text) = 0;
};

// The lines handed to a function: a file's Write.
class TraceTo final : public TraceOutput {
 public:
  explicit TraceTo(std::function<void(std::string_view)> write) : Writes(std::move(write)) {}
  void Write(std::string_view text) override { Writes(text); }

 private:
  std::function<void(std::string_view)> Writes;
};

class WireTrace final : public LineEvents {
 public:
  // Enough for some hundred captures of a logger; a server that floods is cut off.
  static constexpr std::size_t kDefaultLimit = 32U * 1024U * 1024U;
  // Bytes of one direction shown on one line.
  static constexpr std::size_t kBytesALine = 16;
  // Bytes that come this long after the ones before start a line of their own.
  static constexpr std::uint32_t kGapThatStartsALineMs = 20;

  explicit WireTrace(TraceOutput& out, std::size_t limit = kDefaultLimit);
  ~WireTrace();
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  // The first lines: what is traced and when the trace began; the times count from here.
  void Begin(std::string_view what);
  void Sent(const void* bytes, std::size_t count);
  void Received(const void* bytes, std::size_t count);
  // An event of the line, in words.
  void Event(std::string_view words) override;
  // The last lines: the bytes each way and what the limit left out. Said once.
  void End();

 private:
  enum class Direction : char { None = 0, Sent = '>', Received = '<' };
  void Bytes(Direction direction, const unsigned char* bytes, std::size_t count);
  void FinishBytesLine();
  void Line(std::string_view stamp, std::string_view text);
  std::string Stamp();
  std::uint32_t SinceStart();

  TraceOutput& Out;
  std::size_t Limit;
  std::size_t Written = 0;
  std::uint64_t LeftOut = 0;  // lines not written past the limit
  bool Begun = false;
  bool Ended = false;
  std::uint32_t StartTick = 0;
  std::uint64_t SentCount = 0;
  std::uint64_t ReceivedCount = 0;
  // The line of bytes being gathered.
  Direction Pending = Direction::None;
  std::string PendingBytes;
  std::string PendingStamp;
  std::uint32_t LastByteMs = 0;
};

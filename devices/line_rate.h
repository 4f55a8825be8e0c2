// Whether a device server's stream is faster than the logger's line can carry: a bucket of the
// line's bits, filled at its speed up to a burst's worth, emptied by each byte that comes. No
// logger sends faster than its line; a server that does is no logger, and memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>

// A logger's line carries a byte in ten bits (a start bit, eight data bits, a stop bit).
inline constexpr std::uint64_t kBitsPerByte = 10;
// Room above the line's speed for a device server's bursts: bytes that waited in its buffer or
// in the network during a stall come at once.
inline constexpr std::uint64_t kBurstBytes = 64 * 1024;
inline constexpr std::uint64_t kBurstLineSeconds = 10;

class LineRate {
 public:
  // From `now` on, at `baud`; the bucket starts full.
  void Start(std::uint32_t now, std::uint32_t baud);
  // The line's speed from `now` on.
  void SetBaud(std::uint32_t now, std::uint32_t baud);
  // Takes `count` bytes that came at `now`: false once they are more than the line carries.
  bool Take(std::uint32_t now, std::size_t count);
  std::uint32_t LineBaud() const { return Baud; }
  std::uint64_t Bytes() const { return Counted; }
  std::uint32_t MsSinceStart(std::uint32_t now) const { return now - Since; }

 private:
  // In thousandths of a bit: a millisecond at `Baud` carries `Baud` of them.
  std::uint64_t Capacity() const;
  void Refill(std::uint32_t now);

  bool Started = false;
  std::uint32_t Baud = 0;
  std::uint32_t Since = 0;
  std::uint32_t Last = 0;
  std::uint64_t Credit = 0;
  std::uint64_t Counted = 0;
};

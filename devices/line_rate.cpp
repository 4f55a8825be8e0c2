/*
 * Meters arriving bytes against a credit that is topped up for the elapsed time whenever bytes
 * come or the speed changes.
 */
#include "devices/line_rate.h"

#include <algorithm>

void LineRate::Start(std::uint32_t now, std::uint32_t baud) {
  Baud = baud;
  Since = Last = now;
  Counted = 0;
  Credit = Capacity();
  Started = true;
}

void LineRate::SetBaud(std::uint32_t now, std::uint32_t baud) {
  if (!Started) return;
  // Credits the time already passed at the old speed before the new one applies.
  Refill(now);
  Baud = baud;
  Credit = std::min(Credit, Capacity());
}

bool LineRate::Take(std::uint32_t now, std::size_t count) {
  if (!Started || count == 0) return true;
  Refill(now);
  Counted += count;
  // At 9600 baud, 960 bytes cost 9600000, exactly what 1000 ms refill.
  const std::uint64_t cost = count * kBitsPerByte * 1000;
  if (cost > Credit) return false;
  Credit -= cost;
  return true;
}

std::uint64_t LineRate::Capacity() const {
  return (kBurstBytes * kBitsPerByte + kBurstLineSeconds * Baud) * 1000;
}

void LineRate::Refill(std::uint32_t now) {
  const std::uint64_t elapsed = now - Last;
  Last = now;
  Credit = std::min(Capacity(), Credit + elapsed * Baud);
}

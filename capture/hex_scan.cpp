#include "capture/hex_scan.h"

#include <array>

namespace {

// The value of each byte as a hex digit, or -1: one look-up per character, for the thousands
// of numbers a report's dumps hold.
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
    values[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<signed char>(c - 'A' + 10);
  }
  return values;
}();

int ValueOf(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

bool IsHexDigit(char c) { return ValueOf(c) >= 0; }

int HexDigitValue(char c) { return ValueOf(c); }

int ParseHexNumber(const char*& cursor, std::uint16_t& value) {
  value = 0;
  const char* at = cursor;
  if (at[0] == '0' && at[1] == 'x') at += 2;
  while (*at != '\0' && ValueOf(*at) < 0) ++at;
  int found = 0;
  for (int digit = ValueOf(*at); digit >= 0; digit = ValueOf(*++at)) {
    value = static_cast<std::uint16_t>(value * 16 + digit);
    found = 1;
  }
  cursor = at;
  return found;
}

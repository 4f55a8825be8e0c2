#include "capture/hex_scan.h"

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

int ParseHexNumber(const char*& cursor, std::uint16_t& value) {
  value = 0;
  const char* at = cursor;
  if (at[0] == '0' && at[1] == 'x') at += 2;
  while (*at != '\0' && !IsHexDigit(*at)) ++at;
  int found = 0;
  while (IsHexDigit(*at)) {
    value = static_cast<std::uint16_t>(value * 16 + HexDigitValue(*at));
    ++at;
    found = 1;
  }
  cursor = at;
  return found;
}

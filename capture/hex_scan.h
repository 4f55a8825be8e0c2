// Scanning hexadecimal numbers out of memory-dump lines.
#pragma once

#include <cstdint>

// True for 0-9, A-F and a-f only.
bool IsHexDigit(char c);
// The value of a hex digit, 0 to 15. Only called with hex digits.
int HexDigitValue(char c);
// Reads the next hex number at `cursor` and moves the cursor past it. "0x" is skipped only
// where the cursor stands; any other non-hex characters separate numbers. More than four
// digits keep the last four. Returns 1 when a digit was read; `value` is 0 otherwise.
// Never moves past the terminating NUL.
int ParseHexNumber(const char*& cursor, std::uint16_t& value);

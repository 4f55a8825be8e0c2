/*
 * Pins how hexadecimal numbers are found in text: which characters are digits, what they are
 * worth, and where one parse leaves the cursor for the next.
 */
#include "capture/hex_scan.h"

#include <gtest/gtest.h>

#include <string>

TEST(HexScan, DigitsAreExactlyTheTwentyTwoCharacters) {
  std::string digits;
  for (int c = 0; c < 256; ++c) {
    if (IsHexDigit(static_cast<char>(c))) digits.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(digits, "0123456789ABCDEFabcdef");
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('f'), 15);
}

struct ParseCase {
  const char* Text;
  int Found;
  std::uint16_t Value;
  std::size_t CursorAfter;
};

class ParseHexNumberCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexNumberCases, ReadsValueAndMovesCursor) {
  const ParseCase& c = GetParam();
  const char* cursor = c.Text;
  // A marker: rows where no number is found expect 0, so the parser must overwrite it even then.
  std::uint16_t value = 0xBEEF;
  EXPECT_EQ(ParseHexNumber(cursor, value), c.Found);
  EXPECT_EQ(value, c.Value);
  EXPECT_EQ(static_cast<std::size_t>(cursor - c.Text), c.CursorAfter);
}

// Only the low sixteen bits are kept: 030010 gives 0x0010. An upper-case 0X is no prefix, so 0X12
// reads 0 and stops at the X. The last literal is split because \xff7 would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHexNumberCases,
    testing::Values(ParseCase{"0300: 00", 1, 0x0300, 4}, ParseCase{"0x1F00 1", 1, 0x1F00, 6},
                    ParseCase{"030010:", 1, 0x0010, 6}, ParseCase{"FFFFF", 1, 0xFFFF, 5},
                    ParseCase{"  -+12", 1, 0x12, 6}, ParseCase{"0X12", 1, 0, 1},
                    ParseCase{"0x", 0, 0, 2}, ParseCase{"", 0, 0, 0}, ParseCase{"zz", 0, 0, 2},
                    ParseCase{"\x80\xff"
                              "7",
                              1, 7, 3}));

// The first call skips the colon, reads 0 alone and stops at the x; the second skips the x and
// reads 12.
TEST(HexScan, ZeroXIsAPrefixOnlyWhereTheCursorStands) {
  const char* cursor = ":0x12";
  std::uint16_t value = 0;
  ASSERT_EQ(ParseHexNumber(cursor, value), 1);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(ParseHexNumber(cursor, value), 1);
  EXPECT_EQ(value, 0x12);
}

// A line redrawn in place: cut to the terminal's width by characters, the last column free.
#include "app/terminal_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CutCase {
  std::string Text;
  int Columns;
  std::string Shown;
};

TEST(TerminalLine, CutToTheWidthByCharactersWithTheLastColumnFree) {
  const std::vector<CutCase> cases = {
      {"abcdef", 4, "abc"},
      {"abc", 4, "abc"},
      {"abcd", 4, "abc"},
      {"abcdef", 0, "abcdef"},  // a width not known
      {"abcdef", -1, "abcdef"},
      {"abcdef", 1, ""},
      {"", 4, ""},
      // Two bytes a character: three of them, never a part of one.
      {"\xC3\x84\xC3\x96\xC3\x9C\x61\x62", 4, "\xC3\x84\xC3\x96\xC3\x9C"},
      {"'\xE2\x80\xAE' x", 3, "'\xE2\x80\xAE"},
      {"a\xF0\x9F\x93\x9F\x62", 3, "a\xF0\x9F\x93\x9F"},
      // A byte that begins no character takes no column.
      {"\x80\x61\x62\x63", 3, "\x80\x61\x62"},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(CutToTerminalWidth(c.Text, c.Columns), c.Shown) << c.Text << " in " << c.Columns;
  }
}

TEST(TerminalLine, ARedrawGoesBackWritesAndErasesTheRest) {
  EXPECT_EQ(std::string(kClearTerminalLine), "\r\x1b[K");
  EXPECT_EQ(RedrawnTerminalLine("[3/7] Reading Memory 0300", 9), "\r[3/7] Re\x1b[K");
  EXPECT_EQ(RedrawnTerminalLine("[3/7]", 0), "\r[3/7]\x1b[K");
  EXPECT_EQ(RedrawnTerminalLine("\xC3\x84\xC3\x84\xC3\x84", 3), "\r\xC3\x84\xC3\x84\x1b[K");
}

}  // namespace

#include "text/quoted_name.h"

#include <gtest/gtest.h>

#include <string>

#include "report_data/text_output.h"

namespace {

struct NameCase {
  std::string Name;
  std::string Shown;
};

class QuotedNames : public testing::TestWithParam<NameCase> {};

TEST_P(QuotedNames, ShownAsCoreutilsShowsThem) {
  EXPECT_EQ(QuotedName(GetParam().Name), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedNames,
    testing::Values(NameCase{"/dev/ttyUSB0", "/dev/ttyUSB0"},
                    NameCase{"report-2024_03.txt", "report-2024_03.txt"},
                    NameCase{"/tmp/Отчёты/报告.txt", "/tmp/Отчёты/报告.txt"},
                    NameCase{"my report.txt", "'my report.txt'"},
                    NameCase{"it's.txt", "'it'\\''s.txt'"},
                    NameCase{"a\x1b[31mb\nc.txt", "'a'$'\\033''[31mb'$'\\n''c.txt'"},
                    NameCase{"end\n", "'end'$'\\n'"}, NameCase{"\t\x01x", "$'\\t\\001''x'"},
                    // U+009B, a control sequence introducer on some terminals.
                    NameCase{"csi\xC2\x9B"
                             "2J",
                             "'csi'$'\\302\\233''2J'"},
                    NameCase{"bad\xFF.txt", "'bad'$'\\377''.txt'"},
                    NameCase{"del\x7F", "'del'$'\\177'"}, NameCase{"", "''"},
                    // Format characters that reorder or hide text: a right-to-left override
                    // makes "report\u202Etxt.exe" look like "reportexe.txt".
                    NameCase{"report\u202Etxt.exe", "'report'$'\\342\\200\\256''txt.exe'"},
                    NameCase{"a\u200Bb", "'a'$'\\342\\200\\213''b'"},
                    NameCase{"\u2067x\u2069", "$'\\342\\201\\247''x'$'\\342\\201\\251'"},
                    NameCase{"\uFEFFsite", "$'\\357\\273\\277''site'"},
                    NameCase{"ar\u061Cb", "'ar'$'\\330\\234''b'"},
                    NameCase{"x\u2064\uFFFB", "'x'$'\\342\\201\\244\\357\\277\\273'"},
                    NameCase{"tag\U000E0041", "'tag'$'\\363\\240\\201\\201'"},
                    // Other characters outside ASCII are shown as they are.
                    NameCase{"caf\u00E9\u200A\u2010", "caf\u00E9\u200A\u2010"}));

// Data shown on a terminal: line ends and printable text as they are, every control as the
// escape a name shows; the same however the writes split the text.
TEST(ForTerminal, ControlsAreEscapesWhereverTheWritesSplitTheText) {
  const std::string text = "a,\x1b]0;t\x07,\"b\rc\"\r\nÄ\xC2\x9B\xFF\x7F\t\u2028z\n";
  const std::string shown =
      "a,$'\\033']0;t$'\\a',\"b$'\\r'c\"\r\nÄ$'\\302'$'\\233'$'\\377'$'\\177'$'\\t'"
      "$'\\342'$'\\200'$'\\250'z\n";
  for (std::size_t split = 0; split <= text.size(); ++split) {
    StringOutput out;
    TerminalSafeOutput terminal(out);
    terminal.Write(text.substr(0, split));
    terminal.Flush();
    terminal.Write(text.substr(split));
    terminal.Finish();
    EXPECT_EQ(out.Text, shown) << "split at " << split;
  }
}

// A CSV or summary on a terminal: a format character is an escape as a control is.
TEST(ForTerminal, FormatCharactersAreEscapes) {
  std::string out;
  AppendForTerminal(out, "a\u202Eb\u200Bc\n");
  EXPECT_EQ(out, "a$'\\342'$'\\200'$'\\256'b$'\\342'$'\\200'$'\\213'c\n");
}

// A text from outside as one line of a message: cut, line ends as spaces, controls escaped.
TEST(ForTerminal, TextCutToOneLine) {
  EXPECT_EQ(TextCut("connection refused"), "connection refused");
  EXPECT_EQ(TextCut("two\nlines\r\n"), "two lines$'\\r' ");
  EXPECT_EQ(TextCut(std::string(300, 'x')), std::string(256, 'x') + "...");
  EXPECT_EQ(TextCut("ab\xC3\xA4", 3), "ab...");
}

}  // namespace

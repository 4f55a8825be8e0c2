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
                    NameCase{"del\x7F", "'del'$'\\177'"}, NameCase{"", "''"}));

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

}  // namespace

#include "text/quoted_name.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace

/*
 * Checks that cutting the program path off a command line leaves the arguments as typed. Each
 * table row pairs a command line with the text expected after the cut.
 */
#include "app/argument_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CommandLineCase {
  const char* CommandLine;
  const char* ArgumentText;
};

class CommandLineCutting : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCutting, RemovesTheProgramPathOnly) {
  EXPECT_EQ(ArgumentTextOfCommandLine(GetParam().CommandLine), GetParam().ArgumentText);
}

// A tab ends even a quoted path, so one row keeps tab" -p7. Blanks after the path go, trailing
// ones stay.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCutting,
    testing::Values(CommandLineCase{"\"C:\\Program Files\\my-prog\\quorvane.exe\" -p3", "-p3"},
                    CommandLineCase{"C:\\tools-p9\\quorvane.exe", ""},
                    CommandLineCase{"  quorvane.exe   -p2  \"x y\" ", "-p2  \"x y\" "},
                    CommandLineCase{"\"C:\\a b\\q.exe\"-p4", "-p4"},
                    CommandLineCase{"\"C:\\never closed -p5", ""},
                    CommandLineCase{"\tq.exe\t-p6", "-p6"},
                    CommandLineCase{"\"C:\\x\\q.exe\ttab\" -p7", "tab\" -p7"},
                    CommandLineCase{"", ""}));

}  // namespace

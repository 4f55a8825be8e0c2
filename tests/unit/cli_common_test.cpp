// The files written beside a report (the record, the view) must be files of their own: the
// one check that quorvane-cli makes of them, by what the names lead to, not by how they are
// spelled.
#include "app/cli_common.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct SameFileCase {
  const char* Name;
  const char* Other;  // beside the report r.txt, in the scratch folder
  bool ReportExists;
  bool Same;
};

class OwnFiles : public testing::TestWithParam<SameFileCase> {
 protected:
  ScratchFolder Scratch{"own-files"};
};

TEST_P(OwnFiles, SameFileIsFoundByWhereTheNameLeads) {
  const SameFileCase& row = GetParam();
  const std::string report = Scratch / "r.txt";
  fs::create_directory(Scratch / "sub");
  if (row.ReportExists) {
    std::ofstream(report) << "report";
    fs::create_hard_link(report, Scratch / "hard.txt");
    fs::create_symlink(report, Scratch / "soft.txt");
  }
  const std::string other = Scratch / row.Other;
  const std::string empty;
  const std::string standardInput = "-";
  const std::string* same = SameFileAmong(other, {&empty, &standardInput, &report});
  EXPECT_EQ(same == &report, row.Same) << row.Other;
  EXPECT_EQ(same == nullptr, !row.Same) << "an empty name and - are no files";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnFiles,
    testing::Values(SameFileCase{"Spelled", "r.txt", true, true},
                    SameFileCase{"SpelledNotThereYet", "r.txt", false, true},
                    SameFileCase{"DotSlash", "./r.txt", true, true},
                    SameFileCase{"ThroughAFolderAndBack", "sub/../r.txt", false, true},
                    SameFileCase{"HardLink", "hard.txt", true, true},
                    SameFileCase{"SymbolicLink", "soft.txt", true, true},
                    SameFileCase{"AnotherFile", "view.html", true, false},
                    SameFileCase{"AnotherFileNotThereYet", "sub/r.txt", false, false}),
    [](const testing::TestParamInfo<SameFileCase>& row) { return row.param.Name; });

}  // namespace

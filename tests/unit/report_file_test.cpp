#include "capture/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

TEST(ReportFile, FifoIsRefusedAtOnceWithTheReason) {
  const ScratchFolder scratch("report");
  const std::string fifo = scratch / "pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ReportFile report;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(report.Open(fifo)) << "nobody reads the FIFO: an open would wait for ever";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_NE(report.Failure().find("FIFO"), std::string::npos) << report.Failure();
  EXPECT_EQ(report.Failure().rfind(fifo, 0), 0u) << "the reason names the path";
}

TEST(ReportFile, FolderIsRefusedWithTheReason) {
  const ScratchFolder scratch("report");
  ReportFile report;
  EXPECT_FALSE(report.Open(scratch.Folder().string()));
  EXPECT_FALSE(report.Failure().empty());
}

TEST(ReportFile, ExistingReportIsAppendedAndANewOneCreated) {
  const ScratchFolder scratch("report");
  const std::string existing = scratch / "old.txt";
  std::ofstream(existing, std::ios::binary) << "earlier\r\n";
  for (const std::string& path : {existing, scratch / "new.txt"}) {
    ReportFile report;
    ASSERT_TRUE(report.Open(path)) << report.Failure();
    EXPECT_TRUE(report.WriteLine("line"));
    EXPECT_TRUE(report.Close());
  }
  EXPECT_EQ(ReadWholeFile(existing), "earlier\r\nline\r\n");
  EXPECT_EQ(ReadWholeFile(scratch / "new.txt"), "line\r\n");
}

}  // namespace

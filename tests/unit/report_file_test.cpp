#include "capture/report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;

// The file-size limit: a write that crosses it fails as on a full disk, after the bytes that
// still fit (SIGXFSZ ignored, so that the write returns instead).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uintmax_t bytes) : Before(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &Was);
    rlimit limit = Was;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Was);
    std::signal(SIGXFSZ, Before);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*Before)(int);
  rlimit Was{};
};

void Append(const std::string& path, const std::string& bytes) {
  std::FILE* other = std::fopen(path.c_str(), "ab");
  ASSERT_NE(other, nullptr);
  std::fputs(bytes.c_str(), other);
  std::fclose(other);
}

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

// Another program appends to the report between two of the capture's lines (a shell's >>,
// which takes no lock), then the capture's next line fails part-way: what is cut is that
// line's part, not the other program's line before it.
struct TakeBackCase {
  const char* Name;
  std::size_t Room;  // bytes of the failing line that still fit
  bool TakenBack;
};

class TakeBack : public testing::TestWithParam<TakeBackCase> {};

TEST_P(TakeBack, OnlyTheBytesOfTheFailedLineAreCut) {
  const TakeBackCase& row = GetParam();
  const ScratchFolder scratch("report");
  const std::string path = scratch / "report.txt";
  std::ofstream(path, std::ios::binary) << "earlier\r\n";
  ReportFile report;
  ASSERT_TRUE(report.Open(path)) << report.Failure();
  ASSERT_TRUE(report.WriteLine("ours one"));
  Append(path, "theirs\r\n");
  const std::string before = ReadWholeFile(path);
  {
    const FileSizeLimit full(before.size() + row.Room);
    EXPECT_FALSE(report.WriteLine("ours two, longer than what fits"));
  }
  EXPECT_EQ(report.WriteFailure().find("taken back") != std::string::npos, row.TakenBack)
      << report.WriteFailure();
  EXPECT_EQ(ReadWholeFile(path), "earlier\r\nours one\r\ntheirs\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, TakeBack,
                         testing::Values(TakeBackCase{"PartOfTheLineWentIn", 5, true},
                                         TakeBackCase{"NothingOfTheLineWentIn", 0, false}),
                         [](const testing::TestParamInfo<TakeBackCase>& row) {
                           return row.param.Name;
                         });

// One capture a report: while one holds it, another (of this process too, by its path or in a
// held folder) is refused before it writes a byte; once it is closed, the next may.
TEST(ReportFile, ASecondCaptureOfAReportIsRefusedUntilTheFirstClosed) {
  const ScratchFolder scratch("report");
  const std::string path = scratch / "report.txt";
  std::ofstream(path, std::ios::binary) << "earlier\r\n";
  ReportFile first;
  ASSERT_TRUE(first.Open(path)) << first.Failure();
  ASSERT_TRUE(first.WriteLine("first"));
  ReportFile byPath;
  EXPECT_FALSE(byPath.Open(path));
  EXPECT_EQ(byPath.Failure(), path + ": another capture is writing this report");
  FolderHandle folder;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open(scratch.Folder().string(), folder, reason)) << reason;
  ReportFile inFolder;
  EXPECT_FALSE(inFolder.Open(folder, "report.txt"));
  EXPECT_NE(inFolder.Failure().find("another capture is writing this report"), std::string::npos)
      << inFolder.Failure();
  EXPECT_FALSE(byPath.WriteLine("second"));
  EXPECT_EQ(ReadWholeFile(path), "earlier\r\nfirst\r\n");
  ASSERT_TRUE(first.Close());
  ASSERT_TRUE(inFolder.Open(folder, "report.txt")) << inFolder.Failure();
  EXPECT_TRUE(inFolder.WriteLine("second"));
  EXPECT_TRUE(inFolder.Close());
  EXPECT_EQ(ReadWholeFile(path), "earlier\r\nfirst\r\nsecond\r\n");
}

// In a folder held for a collection, a link at the report's name is never followed, whatever
// it leads to; anything else is opened (or made) where the folder is.
TEST(ReportFile, InAHeldFolderALinkAtTheNameIsNeverFollowed) {
  const ScratchFolder scratch("report");
  const fs::path at = scratch.Folder();
  std::ofstream(at / "target.txt", std::ios::binary) << "someone's file\n";
  fs::create_symlink(at / "target.txt", at / "linked.txt");
  fs::create_symlink(at / "made-through-the-link.txt", at / "dangling.txt");
  ASSERT_EQ(mkfifo((at / "pipe.txt").c_str(), 0644), 0);
  FolderHandle folder;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open(at.string(), folder, reason)) << reason;
  for (const char* name : {"linked.txt", "dangling.txt", "pipe.txt", "..", "a/b.txt"}) {
    ReportFile report;
    EXPECT_FALSE(report.Open(folder, name)) << name;
    EXPECT_EQ(report.Failure().rfind(folder.PathOf(name), 0), 0u) << report.Failure();
  }
  EXPECT_EQ(ReadWholeFile((at / "target.txt").string()), "someone's file\n");
  EXPECT_FALSE(fs::exists(at / "made-through-the-link.txt"));
  ReportFile report;
  ASSERT_TRUE(report.Open(folder, "new.txt")) << report.Failure();
  EXPECT_TRUE(report.WriteLine("line"));
  EXPECT_TRUE(report.Close());
  EXPECT_EQ(ReadWholeFile((at / "new.txt").string()), "line\r\n");
}

}  // namespace

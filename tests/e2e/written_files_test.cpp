// Nothing written where it must not be: the pages, overviews and records of quorvane-cli in
// folders that another user may write too, who plants links and FIFOs at every name the
// program might use; a report never replaced by what is made of it; the overview's folder the
// program's own; no read that never ends. The other user is nobody where the tests run as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/deep_folders.h"
#include "tests/support/program_test.h"

namespace {

namespace fs = std::filesystem;
using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;

constexpr uid_t kNobody = 65534;
const std::string kSecret = "root's own file\n";

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class WrittenFiles : public e2e::ProgramTest {
 protected:
  WrittenFiles() {
    fs::permissions(Scratch.Folder(), fs::perms::all);
    Write(Scratch / "report.txt", e2e::CaptureBlock(0) + e2e::CaptureBlock(1));
    Write(Scratch / "other.txt", e2e::CaptureBlock(2));
    Write(Secret, kSecret);
    fs::permissions(Secret, fs::perms::owner_read | fs::perms::owner_write);
    // A folder everybody may write, as /tmp is (sticky: each keeps their own names).
    fs::create_directory(Shared);
    fs::permissions(Shared, fs::perms::all | fs::perms::sticky_bit);
  }

  Finished Cli(const std::vector<std::string>& arguments,
               std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::vector<std::string> words = {QUORVANE_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Child(words, Scratch / ("cli" + std::to_string(++Runs)), Environment()).Wait(limit);
  }

  // A shell line, for what a Child cannot set up: standard input from a file, a size limit.
  Finished Shell(const std::string& line) {
    return Child({"/bin/sh", "-c", line}, Scratch / ("sh" + std::to_string(++Runs)), Environment())
        .Wait(std::chrono::seconds(60));
  }

  // What another user leaves at `name`: a link to root's file, owned by that user.
  void PlantLink(const fs::path& name) {
    fs::create_symlink(Secret, name);
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(name.c_str(), kNobody, kNobody), 0);
    }
  }
  void PlantFifo(const fs::path& name) {
    ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(name.c_str(), kNobody, kNobody), 0);
    }
  }

  std::string PageOf(const std::string& report) {
    const std::string page = Scratch / ("page" + std::to_string(++Runs) + ".html");
    EXPECT_EQ(Cli({"--read", report, "--html", page}).ExitStatus, 0);
    return ReadWholeFile(page);
  }

  void ExpectSecretUntouched() {
    EXPECT_EQ(ReadWholeFile(Secret), kSecret);
    EXPECT_EQ(fs::status(Secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }

  fs::path Secret = Scratch.Folder() / "root-only/secret";
  fs::path Shared = Scratch.Folder() / "shared";
  int Runs = 0;
};

TEST_F(WrittenFiles, LinksAndFifosPlantedAtEveryNameAreNeitherFollowedNorOpened) {
  // The names an earlier build used for its page and its write check, and the target itself.
  PlantLink(Shared / ".view.html.partial");
  for (unsigned low = 0; low < 0x10000; low += 8) {
    PlantLink(Shared / (".quorvane-write-test" + std::to_string(low)));
  }
  PlantLink(Shared / "view.html");
  const Finished view = Cli({"--read", Scratch / "report.txt", "--html", Shared / "view.html"});
  EXPECT_EQ(view.ExitStatus, 0) << view.Err;
  ExpectSecretUntouched();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Shared / "view.html")))
      << "the link at the target is replaced, never written through";
  EXPECT_EQ(ReadWholeFile(Shared / "view.html"), PageOf(Scratch / "report.txt"));

  // The overview's folder, and a FIFO where its index was once made.
  const fs::path out = Shared / "out";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
  PlantLink(out / ".report-report.txt.html.partial");
  PlantFifo(out / ".index.html.partial");
  const Finished overview =
      Cli({"--read", Scratch / "report.txt", Scratch / "other.txt", "--html", out.string()},
          std::chrono::seconds(30));
  EXPECT_FALSE(overview.TimedOut) << "a FIFO at a name the program might use is never opened";
  EXPECT_EQ(overview.ExitStatus, 0) << overview.Err;
  ExpectSecretUntouched();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "index.html")));
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "index.html" || name.rfind("report-", 0) == 0 || name[0] == '.')
        << "nothing left behind: " << name;
    if (name[0] == '.') {
      EXPECT_TRUE(fs::is_symlink(entry.path()) || fs::is_fifo(entry.status())) << name;
    }
  }

  // The record of a capture goes through the same writer; the write check before it too.
  PlantLink(Shared / "rec.json");
  const Finished record =
      Cli({"-d", "/nonexistent/tty", "-o", Scratch / "r.txt", "--json", Shared / "rec.json"});
  EXPECT_EQ(record.ExitStatus, 3) << record.Err;
  ExpectSecretUntouched();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Shared / "rec.json")));
}

TEST_F(WrittenFiles, AReportIsNeverReplacedByItsOwnViewOrOverview) {
  const std::string report = ReadWholeFile(Scratch / "report.txt");
  const Finished piped = Shell("exec " + std::string(QUORVANE_CLI_PATH) + " --read - --html '" +
                               Scratch / "report.txt" + "' < '" + Scratch / "report.txt" + "'");
  EXPECT_EQ(piped.ExitStatus, 1) << piped.Err;
  EXPECT_NE(piped.Err.find("the view needs a file of its own, not the file on standard input"),
            std::string::npos)
      << piped.Err;
  EXPECT_EQ(ReadWholeFile(Scratch / "report.txt"), report);

  // A report named index.html, read into an overview in its own folder.
  const fs::path site = Scratch.Folder() / "site";
  Write(site / "index.html", report);
  Write(site / "y.txt", e2e::CaptureBlock(3));
  const Finished over =
      Cli({"--read", (site / "index.html").string(), (site / "y.txt").string(), "--html", site});
  EXPECT_EQ(over.ExitStatus, 1) << over.Err;
  EXPECT_NE(over.Err.find("which is a report being read"), std::string::npos) << over.Err;
  EXPECT_EQ(ReadWholeFile(site / "index.html"), report);
  EXPECT_FALSE(fs::exists(site / "report-site_y.txt.html")) << "nothing written before the check";
}

TEST_F(WrittenFiles, TheOverviewsFolderHoldsOnlyWhatTheProgramWrote) {
  const fs::path out = Scratch.Folder() / "out";
  const std::string a = Scratch / "report.txt";
  const std::string b = Scratch / "other.txt";
  // The user's own index, and a file of the user's named like a page: left as they are.
  std::string pageOfB = "report-";
  for (const char c : b) pageOfB += c == '/' ? '_' : c;
  for (const std::string& name : {std::string("index.html"), pageOfB + ".html"}) {
    fs::remove_all(out);
    Write(out / "notes.txt", "mine");
    Write(out / name, "<html>the user's own</html>");
    const Finished refused = Cli({"--read", a, b, "--html", out.string()});
    EXPECT_EQ(refused.ExitStatus, 2) << refused.Err;
    EXPECT_NE(refused.Err.find((out / name).string()), std::string::npos) << refused.Err;
    EXPECT_EQ(ReadWholeFile(out / name), "<html>the user's own</html>");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2)
        << "nothing written";
  }

  // Pages of reports that are no longer read go; the user's other files stay.
  fs::remove_all(out);
  Write(out / "notes.txt", "mine");
  ASSERT_EQ(Cli({"--read", a, b, "--html", out.string()}).ExitStatus, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4);
  const Finished again =
      Cli({"--read", a, (Scratch.Folder() / "nothing.txt").string(), "--html", out.string()});
  EXPECT_EQ(again.ExitStatus, 2) << "the missing file could not be read";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 3u) << ReadWholeFile(out / "index.html");
  EXPECT_EQ(left[0], "index.html");
  EXPECT_EQ(left[1], "notes.txt");
  EXPECT_NE(left[2].find("report.txt"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(out / "notes.txt"), "mine");

  // A page that cannot be written (a file-size limit of 400 KB lets the index and the small
  // page through, not the big report's, of 40 captures in detail) is named with what was passed
  // over, never left as a link to nothing.
  fs::remove_all(out);
  std::string big;
  for (unsigned i = 0; i < 40; ++i) big += e2e::CaptureBlock(i);
  Write(Scratch / "big.txt", big);
  const Finished limited =
      Shell("trap '' XFSZ; ulimit -f 800; exec " + std::string(QUORVANE_CLI_PATH) + " --read '" +
            a + "' '" + Scratch / "big.txt" + "' --captures 40 --html '" + out.string() + "'");
  EXPECT_EQ(limited.ExitStatus, 2) << limited.Err;
  const std::string index = ReadWholeFile(out / "index.html");
  ASSERT_FALSE(index.empty()) << limited.Err;
  const std::string skipped = index.substr(index.find("id=\"skipped\""));
  EXPECT_NE(skipped.find("big.txt</span>: its page could not be written"), std::string::npos)
      << skipped.substr(0, 600);
  EXPECT_EQ(skipped.find("Nothing: every file found was read as a report"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(out)) {
    EXPECT_EQ(entry.path().filename().string().find("big.txt"), std::string::npos);
  }
}

TEST_F(WrittenFiles, FilesThatNeverEndAreNoReportsAndNothingWaitsOnThem) {
  const fs::path folder = Scratch.Folder() / "reports";
  Write(folder / "a.txt", e2e::CaptureBlock(0));
  // Read as root, /proc/kmsg waits for the kernel's next message for ever.
  fs::create_symlink(geteuid() == 0 ? "/proc/kmsg" : "/proc/self/status", folder / "kmsg.txt");
  fs::create_symlink("/sys/devices/system/cpu/online", folder / "sys.txt");
  PlantFifo(folder / "fifo.txt");
  fs::create_symlink(folder / "fifo.txt", folder / "to-fifo.txt");
  const Finished done = Cli({"--read", folder.string(), "--jsonl"}, std::chrono::seconds(20));
  ASSERT_FALSE(done.TimedOut);
  EXPECT_EQ(done.ExitStatus, 0) << done.Err;
  EXPECT_EQ(e2e::Occurrences(done.Out, "\n"), 1u) << "the one report's block";
  EXPECT_NE(done.Err.find("kmsg.txt: no report: a file of the system's"), std::string::npos)
      << done.Err;
  EXPECT_NE(done.Err.find("sys.txt: no report: a file of the system's"), std::string::npos)
      << done.Err;
  EXPECT_NE(done.Err.find("fifo.txt: not a regular file"), std::string::npos) << done.Err;
  EXPECT_NE(done.Err.find("to-fifo.txt: not a regular file"), std::string::npos) << done.Err;
}

}  // namespace

namespace {

// 5,000 folders nested in each other (a path of 10,000 characters, longer than any system
// call takes), a report every 1,000 of them and at the bottom: every one is read, the deepest
// too, in time and memory that grow with what was found, not with its square.
TEST_F(WrittenFiles, FoldersThousandsDeepAreReadToTheBottom) {
  const std::string root = Scratch / "deep";
  std::filesystem::create_directory(root);
  struct Removed {
    std::string Root;
    ~Removed() { e2e::RemoveTree(Root); }
  } removed{root};
  const std::size_t reports = e2e::MakeNestedFolders(root, 5000, "d", 1000, e2e::CaptureBlock(0));
  ASSERT_EQ(reports, 5u);
  const Finished done = Cli({"--read", root, "--jsonl"}, std::chrono::seconds(60));
  ASSERT_EQ(done.ExitStatus, 0) << done.Err.substr(0, 500);
  EXPECT_EQ(e2e::Occurrences(done.Out, "\n"), reports) << "a block from each report";
  std::string deepest = root;
  for (int level = 0; level < 5000; ++level) deepest += "/d";
  EXPECT_NE(done.Out.find("{\"file\":\"" + deepest + "/report.txt\""), std::string::npos)
      << "the deepest report, named in full";
}

}  // namespace

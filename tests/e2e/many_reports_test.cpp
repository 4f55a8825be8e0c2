// Many reports at once, end to end: a field team's folder of sites and loggers read by
// quorvane-cli, with what a real folder holds besides reports (a note, a link to nothing, a
// link round a loop, an empty folder, a name with markup and a newline in it, a file nobody
// may read), into the data of all of them and an overview with a page for each report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/metrics_tools.h"
#include "tests/support/other_user.h"
#include "tests/support/program_test.h"

namespace {

namespace fs = std::filesystem;
using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;
using nlohmann::json;

constexpr uid_t kNobody = 65534;

// The line of an erased slot, as a capture writes it.
const std::string kErasedLine =
    "2255-255-255 255:255???,65535,255,\xff,255,255,255,65535," + std::string(16, '\xff');

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class ManyReports : public e2e::ProgramTest {
 protected:
  ManyReports() {
    // Everybody may look in: some runs are as nobody.
    fs::permissions(Scratch.Folder(), fs::perms::all);
    // Two captures, a day apart.
    Write(Fleet / "site4/logger-a.txt", e2e::CaptureBlock(0) + e2e::CaptureBlock(28));
    // A memory that shows wear: erased slots and a repeat after the usual entries.
    const std::string block = e2e::CaptureBlock(3);
    const std::size_t audit = block.find("Audit Log.\r\n") + 12;
    const std::string firstEntry = block.substr(audit, block.find("\r\n", audit) - audit);
    Write(Fleet / "site4/logger-b.txt",
          block + kErasedLine + "\r\n" + kErasedLine + "\r\n" + firstEntry + "\r\n");
    // Its newest capture cut short in the memory dumps.
    const std::string cut = e2e::CaptureBlock(5);
    Write(Fleet / "site7/logger-c.txt",
          e2e::CaptureBlock(1) + cut.substr(0, cut.find("\r\n0040 ") + 2));
    Write(Fleet / "site7/<b>\"q\"&amp;\nx.txt", e2e::CaptureBlock(2));
    Write(Fleet / "notes.txt", "ladder at the pump house\r\n");
    fs::create_directories(Fleet / "empty");
    fs::create_directories(Fleet / "site7/deep");
    fs::create_symlink("..", Fleet / "site7/deep/loop");
    fs::create_symlink("/nonexistent/report.txt", Fleet / "dangling.txt");
    Write(Fleet / "site9/locked.txt", e2e::CaptureBlock(4));
    fs::permissions(Fleet / "site9/locked.txt", fs::perms::none);
  }

  // The documents satisfy the schema in docs/ (a .jsonl file line by line).
  void ExpectValid(const std::string& path) {
    Child check({"/usr/bin/python3", VALIDATOR_PATH, SCHEMA_PATH, path}, Scratch / "validate");
    const Finished done = check.Wait();
    EXPECT_EQ(done.ExitStatus, 0) << path << ":\n" << done.Out << done.Err;
  }

  Finished Cli(const std::vector<std::string>& arguments, uid_t user = 0) {
    std::vector<std::string> words = {QUORVANE_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Child(words, Scratch / ("cli" + std::to_string(++Runs)), Environment(), user)
        .Wait(std::chrono::seconds(120));
  }

  // The reports the folder holds, as found below it.
  const std::vector<std::string> kReports = {"site4/logger-a.txt", "site4/logger-b.txt",
                                             "site7/<b>\"q\"&amp;\nx.txt", "site7/logger-c.txt",
                                             "site9/locked.txt"};
  fs::path Fleet = Scratch.Folder() / "fleet";
  int Runs = 0;
};

TEST_F(ManyReports, TheOverviewAndAPageForEachReportAsItsOwnViewWouldBe) {
  const std::string out = Scratch / "overview";
  const Finished done = Cli({"--read", Fleet.string(), "--html", out});
  EXPECT_EQ(done.ExitStatus, 2) << "the link to nothing could not be read\n" << done.Err;
  EXPECT_NE(done.Err.find("dangling.txt: a link that leads nowhere"), std::string::npos)
      << done.Err;
  EXPECT_NE(done.Err.find("notes.txt: no report"), std::string::npos) << done.Err;
  const std::string index = ReadWholeFile(out + "/index.html");
  ASSERT_FALSE(index.empty());
  // Every page: a safe name in the folder, the page its report alone gives.
  const std::regex safe("report-[A-Za-z0-9._~-]+\\.html");
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name == "index.html") continue;
    EXPECT_TRUE(std::regex_match(name, safe)) << name;
    pages.insert(name);
    EXPECT_NE(index.find("<a href=\"" + name + "\">"), std::string::npos) << name;
  }
  EXPECT_EQ(pages.size(), kReports.size()) << "as root, even the locked file is read";
  for (const std::string& report :
       {std::string("site4/logger-b.txt"), std::string("site7/<b>\"q\"&amp;\nx.txt")}) {
    const std::string alone = Scratch / "alone.html";
    ASSERT_EQ(Cli({"--read", (Fleet / report).string(), "--html", alone}).ExitStatus, 0);
    std::string name = "report-";
    for (const char c : report)
      name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    EXPECT_EQ(ReadWholeFile(out + "/" + name + ".html"), ReadWholeFile(alone)) << report;
  }
  // The name of markup and a newline is text of its cell, nothing else.
  EXPECT_NE(index.find("site7/&lt;b&gt;&quot;q&quot;&amp;amp;\\x0Ax.txt"), std::string::npos);
  EXPECT_EQ(index.find("<b>"), std::string::npos);
  // The cut-short capture first; what was passed over listed with why.
  const std::size_t table = index.find("class=\"chunk\"");
  EXPECT_LT(index.find("site7/logger-c.txt", table), index.find("site4/logger-a.txt", table));
  const std::string skipped = index.substr(index.find("id=\"skipped\""));
  EXPECT_NE(skipped.find("notes.txt</span>: no report: no block header in it"), std::string::npos);
  EXPECT_NE(skipped.find("dangling.txt</span>: a link that leads nowhere"), std::string::npos);
  EXPECT_EQ(skipped.find("loop"), std::string::npos) << "a loop is no file: it is passed by";
}

// Read on many cores or by one reader: the same messages in the same order, the same exit,
// the same index and pages; also with a report that cannot be read and, as root, a page that
// cannot be replaced (another user's, in a folder where only a file's owner may do that).
TEST_F(ManyReports, ManyReadersWriteWhatOneReaderWrites) {
  for (int i = 0; i < 40; ++i) {
    Write(Fleet / ("site12/logger-" + std::to_string(i) + ".txt"), e2e::CaptureBlock(i % 7));
  }
  const std::string out = Scratch / "readers";
  const bool root = geteuid() == 0;
  if (root) {
    Cli({"--read", Fleet.string(), "--html", out});
    for (const auto& entry : fs::directory_iterator(out)) {
      if (entry.path().filename() != "report-site12_logger-3.txt.html") fs::remove(entry.path());
    }
    ASSERT_EQ(chmod(out.c_str(), 01777), 0);
  } else {
    fs::create_directories(out);
  }
  std::map<std::string, std::string> first;
  Finished one;
  for (const char* readers : {"1", "8"}) {
    SCOPED_TRACE(readers);
    const Finished done = Cli({"--read", Fleet.string(), "--html", out, "--jobs", readers},
                              geteuid() == 0 ? kNobody : getuid());
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(out)) {
      if (entry.is_regular_file()) files[entry.path().filename()] = ReadWholeFile(entry.path());
    }
    if (first.empty()) {
      EXPECT_EQ(done.ExitStatus, 2);
      EXPECT_NE(done.Err.find("Permission denied"), std::string::npos) << done.Err;
      if (root) {
        EXPECT_NE(done.Err.find("cannot write the view"), std::string::npos) << done.Err;
      }
      EXPECT_EQ(files.size(), 45u) << "the index and a page for each report read";
      first = files;
      one = done;
      continue;
    }
    EXPECT_EQ(done.ExitStatus, one.ExitStatus);
    EXPECT_EQ(done.Err, one.Err);
    EXPECT_TRUE(files == first);
  }
}

TEST_F(ManyReports, AFileNobodyMayReadIsNamedAndTheRestIsRead) {
  const std::string out = Scratch / "nobody";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::all);
  const Finished done = Cli({"--read", Fleet.string(), "--jsonl", "--html", out},
                            geteuid() == 0 ? kNobody : getuid());
  EXPECT_EQ(done.ExitStatus, 2);
  EXPECT_NE(
      done.Err.find("cannot read " + (Fleet / "site9/locked.txt").string() + ": Permission denied"),
      std::string::npos)
      << done.Err;
  const std::string jsonLines = Scratch / "blocks.jsonl";
  std::ofstream(jsonLines, std::ios::binary) << done.Out;
  ExpectValid(jsonLines);
  std::set<std::string> files;
  std::istringstream lines(done.Out);
  for (std::string line; std::getline(lines, line);) files.insert(json::parse(line)["file"]);
  EXPECT_EQ(files.size(), kReports.size() - 1) << "every other report read";
  EXPECT_EQ(files.count((Fleet / "site7/<b>\"q\"&amp;\nx.txt").string()), 1u)
      << "each block names its report as it was found";
  EXPECT_NE(ReadWholeFile(out + "/index.html").find("locked.txt</span>: Permission denied"),
            std::string::npos);
}

TEST_F(ManyReports, TheDataOfAllInEachForm) {
  const std::string site4 = (Fleet / "site4").string();
  const Finished summary = Cli({"--read", site4});
  EXPECT_EQ(summary.ExitStatus, 0) << "everything read: " << summary.Err;
  EXPECT_EQ(e2e::Occurrences(summary.Out, "\n"), 2u) << summary.Out;
  EXPECT_NE(summary.Out.find("logger-b.txt: 1 capture; the newest, 04\\01\\2024 00:03:00, "
                             "complete; the newest complete: 49 entries; findings: erased 2,"),
            std::string::npos)
      << summary.Out;

  const Finished document = Cli({"--read", site4, (Fleet / "notes.txt").string(), "--json"});
  ASSERT_EQ(document.ExitStatus, 0) << document.Err;
  ExpectValid(Scratch / ("cli" + std::to_string(Runs) + ".out"));
  const json all = json::parse(document.Out);
  EXPECT_EQ(all["kind"], "quorvane-reports");
  ASSERT_EQ(all["reports"].size(), 2u);
  EXPECT_EQ(all["reports"][1]["file"], site4 + "/logger-b.txt");
  EXPECT_EQ(all["reports"][1]["blocks"][0]["findings"][0]["code"], "erased");
  EXPECT_EQ(all["skipped"][0]["file"], (Fleet / "notes.txt").string());
  EXPECT_EQ(all["skipped"][0]["readable"], true);

  const Finished csv = Cli({"--read", site4, "--csv"});
  ASSERT_EQ(csv.ExitStatus, 0);
  EXPECT_EQ(csv.Out.rfind("file,block_time,date,", 0), 0u);
  EXPECT_NE(csv.Out.find("\n" + site4 + "/logger-a.txt,2024-01-01T00:00:00Z,"), std::string::npos)
      << csv.Out.substr(0, 300);
}

// The metrics of a folder read: each report labelled by its path below the folder, every byte
// of its name kept (no UTF-8, a line feed, a quote and a brace, a bidi override, a line
// separator, 250 characters), taken by promtool and read back by the client library's parser;
// what they say is what the data of each report say, and the same whether the reports are read
// for nothing else (from their ends), for their data or for their pages.
TEST_F(ManyReports, TheMetricsLabelEachReportByItsFileEveryByteKept) {
  if (!e2e::HaveMetricsTools(Scratch.Folder())) {
    GTEST_SKIP() << "promtool or python3-prometheus-client is missing (scripts/install-deps.sh)";
  }
  const std::string longName = "site8/" + std::string(246, 'x') + ".txt";
  Write(Fleet / "site8/bad\xff\xfe.txt", e2e::CaptureBlock(6) + e2e::CaptureBlock(7));
  Write(Fleet / "site8/\"} 1\n\u202Eevil\u2028.txt", e2e::CaptureBlock(8));
  Write(Fleet / longName, "\r\nLogger Diagnostic Data 09\\03\\2024 09:05:03\r\nREADY\r\n");
  const std::map<std::string, std::string> labels = {
      {"site4/logger-a.txt", "site4/logger-a.txt"},
      {"site4/logger-b.txt", "site4/logger-b.txt"},
      {"site7/<b>\"q\"&amp;\nx.txt", "site7/<b>\"q\"&amp;\nx.txt"},
      {"site7/logger-c.txt", "site7/logger-c.txt"},
      {"site9/locked.txt", "site9/locked.txt"},
      {"site8/bad\xff\xfe.txt", "site8/bad\xEE\xBF\xBF\xEE\xBF\xBE.txt"},
      {"site8/\"} 1\n\u202Eevil\u2028.txt", "site8/\"} 1\n\u202Eevil\u2028.txt"},
      {longName, longName}};
  const std::string metrics = Scratch / "quorvane.prom";
  const Finished done = Cli({"--read", Fleet.string(), "--metrics", metrics});
  EXPECT_EQ(done.ExitStatus, 2) << "the link to nothing could not be read\n" << done.Err;
  EXPECT_EQ(done.Out, "") << "the metrics alone: no summary";
  EXPECT_EQ(e2e::PromtoolProblems(metrics, Scratch.Folder()), "");
  const json read = e2e::ReadBack(metrics, METRICS_READER_PATH, Scratch.Folder());
  ASSERT_TRUE(read.is_object()) << read;
  EXPECT_EQ(read["quorvane_report_ever_completed"]["samples"].size(), labels.size());
  EXPECT_EQ(read["quorvane_report_findings"]["samples"].size(), labels.size() * 7);
  for (const auto& [file, label] : labels) {
    SCOPED_TRACE(file.substr(0, 40));
    const std::string report = ReadWholeFile(Fleet / file);
    const std::optional<double> last = e2e::LastCompleteSeconds(report);
    EXPECT_EQ(e2e::SampleValue(read, "quorvane_report_last_complete_capture_timestamp_seconds",
                               {{"file", label}}),
              last);
    EXPECT_EQ(e2e::SampleValue(read, "quorvane_report_ever_completed", {{"file", label}}),
              last ? 1 : 0);
    std::map<std::string, double> counted =
        e2e::NewestFindings(Cli({"--read", (Fleet / file).string(), "--json"}).Out);
    for (const char* code : {"erased", "impossible-time", "after-capture", "unknown-direction",
                             "duplicate", "gone", "full"}) {
      EXPECT_EQ(e2e::SampleValue(read, "quorvane_report_findings",
                                 {{"file", label}, {"code", e2e::AsLabelValue(code)}}),
                counted[code])
          << code;
    }
  }
  EXPECT_EQ(e2e::SampleValue(read, "quorvane_report_findings",
                             {{"file", "site4/logger-b.txt"}, {"code", "erased"}}),
            2);
  // Read for their data, and for their pages: the same metrics.
  const std::string original = ReadWholeFile(metrics);
  ASSERT_EQ(Cli({"--read", Fleet.string(), "--metrics", metrics, "--jsonl"}).ExitStatus, 2);
  EXPECT_EQ(ReadWholeFile(metrics), original);
  ASSERT_EQ(
      Cli({"--read", Fleet.string(), "--metrics", metrics, "--html", Scratch / "o"}).ExitStatus, 2);
  EXPECT_EQ(ReadWholeFile(metrics), original);
}

// The metrics are of the reports of one folder, and never among them nor among the pages.
TEST_F(ManyReports, TheMetricsAreRefusedWhereTheyCannotBe) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--read", (Fleet / "site4/logger-a.txt").string(), "--metrics", Scratch / "m.prom"},
       "--metrics goes with --read FOLDER: the reports of one folder"},
      {{"--read", (Fleet / "site4").string(), (Fleet / "site7").string(), "--metrics",
        Scratch / "m.prom"},
       "--metrics goes with --read FOLDER: the reports of one folder"},
      {{"--read", Fleet.string(), "--metrics", (Fleet / "site4/m.prom").string()},
       "lie in the folder being read"},
      {{"--read", Fleet.string(), "--html", Scratch / "o", "--metrics", Scratch / "o/m.prom"},
       "lie in the overview's folder"}};
  for (const auto& [arguments, says] : refused) {
    const Finished done = Cli(arguments);
    EXPECT_EQ(done.ExitStatus, 1) << says;
    EXPECT_NE(done.Err.find(says), std::string::npos) << done.Err;
  }
  EXPECT_FALSE(fs::exists(Scratch / "m.prom"));
  EXPECT_FALSE(fs::exists(Fleet / "site4/m.prom"));
  EXPECT_FALSE(fs::exists(Scratch / "o"));
}

// The metrics replace only a regular file, and are not written through a link another user
// planted in a folder everyone may write: refused before a report is read (exit 2), what stood
// there left as it was.
TEST_F(ManyReports, TheMetricsReplaceNothingButAFileAndFollowNoPlantedLink) {
  const fs::path shared = Scratch.Folder() / "shared";
  const fs::path secret = Scratch.Folder() / "root-only";
  // Others may look in, as in /srv; only the shared folder is open to all, as /tmp.
  fs::permissions(Scratch.Folder(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(secret);
  fs::create_directory(Scratch.Folder() / "a-folder");
  ASSERT_EQ(mkfifo((Scratch / "a-fifo").c_str(), 0600), 0);
  Write(Scratch / "mine.prom", "mine");
  fs::create_symlink(Scratch / "mine.prom", Scratch / "a-link");
  std::vector<std::pair<std::string, std::string>> refused = {
      {Scratch / "a-folder", "a folder, not a file"},
      {Scratch / "a-fifo", "not a regular file"},
      {Scratch / "a-link", "a symbolic link: name the file itself"}};
  if (e2e::CanActAsAnotherUser() &&
      e2e::AsNobody([&] { return symlink(secret.c_str(), (shared / "planted").c_str()) == 0; })) {
    refused.push_back({(shared / "planted/m.prom").string(), "symbolic link of another user's"});
  }
  for (const auto& [at, says] : refused) {
    const Finished done = Cli({"--read", Fleet.string(), "--metrics", at});
    EXPECT_EQ(done.ExitStatus, 2) << at << done.Err;
    EXPECT_NE(done.Err.find(says), std::string::npos) << done.Err;
  }
  EXPECT_TRUE(fs::is_directory(Scratch / "a-folder"));
  EXPECT_TRUE(fs::is_fifo(Scratch / "a-fifo"));
  EXPECT_TRUE(fs::is_symlink(Scratch / "a-link"));
  EXPECT_EQ(ReadWholeFile(Scratch / "mine.prom"), "mine");
  EXPECT_TRUE(fs::is_empty(secret)) << "nothing written where the planted link leads";
}

TEST_F(ManyReports, TheOverviewsFolderIsRefusedWhereItCannotBe) {
  const std::string file = Scratch / "a-file.html";
  Write(file, "mine");
  const Finished onAFile = Cli({"--read", Fleet.string(), "--html", file});
  EXPECT_EQ(onAFile.ExitStatus, 1);
  EXPECT_NE(onAFile.Err.find("is a file"), std::string::npos) << onAFile.Err;
  EXPECT_EQ(ReadWholeFile(file), "mine");
  const Finished inside = Cli({"--read", Fleet.string(), "--html", (Fleet / "site4/out").string()});
  EXPECT_EQ(inside.ExitStatus, 1);
  EXPECT_NE(inside.Err.find("lies in a folder being read"), std::string::npos) << inside.Err;
  EXPECT_FALSE(fs::exists(Fleet / "site4/out"));
  const Finished empty = Cli({"--read", (Fleet / "empty").string(), "--html", Scratch / "e"});
  EXPECT_EQ(empty.ExitStatus, 0) << empty.Err;
  EXPECT_NE(ReadWholeFile(Scratch / "e/index.html").find("0 reports"), std::string::npos);
}

}  // namespace

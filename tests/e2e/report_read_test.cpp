// quorvane-cli --read as a user runs it on years of reports: files far larger than the memory
// it may take, standard input, named pipes, things that are no report, a reader that stops
// early, and the CSV opened in a real spreadsheet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_test.h"

namespace {

using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;

class ReportRead : public e2e::ProgramTest {
 protected:
  // A report of `captures` complete captures of logger-sim.
  std::string WriteReport(unsigned captures, const std::string& name = "many.txt") {
    const std::string path = Scratch / name;
    std::ofstream out(path, std::ios::binary);
    for (unsigned i = 0; i < captures; ++i) out << e2e::CaptureBlock(i);
    return path;
  }

  Finished Run(const std::vector<std::string>& arguments, const std::string& name = "cli") {
    std::vector<std::string> words = {QUORVANE_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Child(words, Scratch / name).Wait();
  }

  Finished Shell(const std::string& script, const std::string& name = "shell") {
    return Child({"/bin/bash", "-c", script}, Scratch / name,
                 {std::string("CLI=") + QUORVANE_CLI_PATH})
        .Wait(std::chrono::seconds(60));
  }
};

constexpr unsigned kManyCaptures = 4000;  // "4,000 blocks" in the summary, below
// Some 58 MB of report against 24 MB of address space: the file could not even be mapped.
constexpr const char* kAddressSpace = "--as=24000000";

TEST_F(ReportRead, ManyCapturesAreReadInMemoryFarBelowTheFileSize) {
  const std::string report = WriteReport(kManyCaptures);
  ASSERT_GT(std::filesystem::file_size(report), 50'000'000u);
  const std::size_t entries = e2e::Occurrences(e2e::ExpectedAuditSection(), "\r\n") - 2;
  struct Form {
    const char* Option;
    std::size_t Lines;    // of the output
    const char* Counted;  // what begins each of them
  };
  // The summary's line for a block may be followed by its findings: only block lines count.
  for (const Form& form :
       {Form{"--jsonl", kManyCaptures, "\n"}, Form{"--csv", kManyCaptures * entries + 1, "\n"},
        Form{"--json", 0, ""}, Form{"", kManyCaptures, "  line "}}) {
    std::vector<std::string> words = {"/usr/bin/prlimit", kAddressSpace, "--",
                                      QUORVANE_CLI_PATH,  "--read",      report};
    if (*form.Option != '\0') words.emplace_back(form.Option);
    const Finished done = Child(words, Scratch / "limited").Wait();
    ASSERT_EQ(done.ExitStatus, 0) << form.Option << ": " << done.Err;
    if (form.Lines != 0) {
      EXPECT_EQ(e2e::Occurrences(done.Out, form.Counted), form.Lines) << form.Option;
    }
    if (*form.Option == '\0') {
      // The summary is for people: its counts are grouped by thousands.
      EXPECT_NE(done.Out.find("4,000 blocks"), std::string::npos) << done.Out.substr(0, 200);
    }
  }
}

TEST_F(ReportRead, StandardInputAndANamedPipeReadAsTheFile) {
  const std::string report = WriteReport(3);
  const Finished direct = Run({"--read", report, "--csv"});
  ASSERT_EQ(direct.ExitStatus, 0) << direct.Err;
  const Finished piped = Shell("cat '" + report + "' | \"$CLI\" --read - --csv");
  EXPECT_EQ(piped.ExitStatus, 0) << piped.Err;
  EXPECT_EQ(piped.Out, direct.Out);

  const std::string fifo = Scratch / "report.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer sends the report in two halves with a pause between: a stream, not a file.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    const std::string bytes = ReadWholeFile(report);
    out << bytes.substr(0, bytes.size() / 2) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    out << bytes.substr(bytes.size() / 2);
  });
  const Finished named = Run({"--read", fifo, "--csv"}, "fifo");
  writer.join();
  EXPECT_EQ(named.ExitStatus, 0) << named.Err;
  EXPECT_EQ(named.Out, direct.Out);
}

// (A folder is read as a folder of reports: see many_reports_test.)
TEST_F(ReportRead, DeviceIsRefusedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  const Finished done = Run({"--read", "/dev/zero", "--json"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(done.ExitStatus, 2);
  EXPECT_NE(done.Err.find("a device, not a report file"), std::string::npos) << done.Err;
  EXPECT_EQ(done.Out, "");
  const Finished terminal = Shell("\"$CLI\" --read - </dev/null; \"$CLI\" --read - </dev/zero");
  EXPECT_NE(terminal.Err.find("standard input is a terminal or device"), std::string::npos)
      << terminal.Err;
}

// An endless stream on standard input and a reader that takes one line: the program ends as
// soon as its output has nobody to read it, silently, with 141.
TEST_F(ReportRead, ReaderThatStopsEarlyEndsTheProgramAtOnce) {
  const Finished done = Shell(
      "yes 'not a report line' | timeout 20 \"$CLI\" --read - --csv | head -n 1; "
      "echo \"status ${PIPESTATUS[1]}\"");
  EXPECT_NE(done.Out.find("block_time,date,time"), std::string::npos) << done.Out;
  EXPECT_NE(done.Out.find("status 141"), std::string::npos) << done.Out << done.Err;
  EXPECT_EQ(done.Err.find("quorvane-cli"), std::string::npos) << "no message: " << done.Err;

  const std::string report = WriteReport(200, "some.txt");
  const Finished json =
      Shell("\"$CLI\" --read '" + report +
                "' --json | head -c 100 >/dev/null; echo \"status ${PIPESTATUS[0]}\"",
            "json");
  EXPECT_NE(json.Out.find("status 141"), std::string::npos) << json.Out << json.Err;
  EXPECT_EQ(json.Err, "");
}

// A line without an end: its beginning is kept, the rest counted, and memory does not grow.
TEST_F(ReportRead, LineWithoutAnEndKeepsItsBeginningInBoundedMemory) {
  const std::string path = Scratch / "one-line.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\n";
    const std::string piece(1 << 20, 'A');
    for (int i = 0; i < 80; ++i) out << piece;
  }
  const Finished done =
      Child({"/usr/bin/prlimit", kAddressSpace, "--", QUORVANE_CLI_PATH, "--read", path, "--jsonl"},
            Scratch / "long")
          .Wait();
  ASSERT_EQ(done.ExitStatus, 0) << done.Err;
  const auto block = nlohmann::json::parse(done.Out);
  ASSERT_EQ(block["lines"].size(), 1u);
  EXPECT_EQ(block["lines"][0]["text"].get<std::string>().size(), 65536u);
  EXPECT_EQ(block["lines"][0]["cutBytes"], 80u * (1u << 20) - 65536u);
}

// The formulas a crafted report puts into audit texts, as LibreOffice Calc opens the CSV: text
// in their own cells, never evaluated, never a link.
TEST_F(ReportRead, FormulaTextsStayTextInASpreadsheet) {
  if (access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "LibreOffice is not installed";
  const std::vector<std::string> texts = {"=1+1", "+3+4", "-2-3", "@SUM(5;6)", "=HYPERLINK(\"x\")",
                                          "=2*3"};
  std::string report =
      "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n\r\nAudit Log.\r\n";
  for (const std::string& text : texts) {
    char line[96];
    std::snprintf(line, sizeof line, "2024-03-14 16:45In ,  5, 12,=,  0,  1,255,1000,%16s\r\n",
                  text.c_str());
    report += line;
  }
  const std::string path = Scratch / "formulas.txt";
  std::ofstream(path, std::ios::binary) << report;
  const Finished csv = Run({"--read", path, "--csv"});
  ASSERT_EQ(csv.ExitStatus, 0) << csv.Err;
  const std::string csvPath = Scratch / "formulas.csv";
  std::ofstream(csvPath, std::ios::binary) << csv.Out;

  const Finished converted =
      Child({"/usr/bin/soffice", "-env:UserInstallation=file://" + Scratch / "office", "--headless",
             "--convert-to", "html", "--outdir", Scratch / "html", csvPath},
            Scratch / "soffice", {"HOME=" + Scratch / "home"})
          .Wait(std::chrono::seconds(120));
  ASSERT_EQ(converted.ExitStatus, 0) << converted.Out << converted.Err;
  const std::string html = ReadWholeFile(Scratch / "html/formulas.html");
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.find("<a "), std::string::npos) << "a formula became a link";
  // The cells' text, without the markup.
  const std::string cells = std::regex_replace(html, std::regex("<[^>]*>"), "\n");
  for (const std::string value : {"2", "7", "-5", "11", "6", "x"}) {
    EXPECT_FALSE(std::regex_search(cells, std::regex("\n\\s*" + value + "\\s*\n")))
        << "a formula's value " << value << " is in a cell";
  }
  for (std::string text : texts) {
    text = std::regex_replace(text, std::regex("\""), "&quot;");
    EXPECT_NE(cells.find("'" + text), std::string::npos) << text << " is not there as text";
  }
  EXPECT_NE(cells.find("'="), std::string::npos) << "the character cell";
}

}  // namespace

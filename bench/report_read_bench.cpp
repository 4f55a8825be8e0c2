// quorvane-cli --read over a generated report file of many captures (each a whole block of
// logger-sim's replies and audit section): throughput of each output form and peak memory,
// against a file of one capture. With --wine, the Windows build under Wine the same way.
//   report_read_bench QUORVANE-CLI [--captures N] [--folder DIR] [--wine PREFIX]
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/process.h"

namespace {

// Every block gets its own index, so the captures are generated from different inputs; a file of
// one capture equals the first block of the large one. The stream closes on return, which main
// relies on when it asks for the file's size.
void WriteReport(const std::string& path, unsigned captures) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (unsigned i = 0; i < captures; ++i) out << e2e::CaptureBlock(i);
}

struct Figures {
  bool Ok = false;
  double Seconds = 0;
  double PeakMb = 0;
};

// Ok is true only for a normal exit with status 0. The figures are filled in either way, so a
// failed run still prints its row.
Figures Read(const std::vector<std::string>& command) {
  const e2e::Measured run = e2e::RunMeasured(command, true);
  Figures figures;
  figures.Ok = WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0;
  figures.Seconds = run.WallSeconds;
  figures.PeakMb = static_cast<double>(run.Usage.ru_maxrss) / 1024.0;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: report_read_bench QUORVANE-CLI [--captures N] [--folder DIR] "
                 "[--wine PREFIX]\n");
    return 2;
  }
  const std::string cli = argv[1];
  unsigned captures = 8000;
  std::string folder;
  std::string winePrefix;
  // Options are read as pairs of name and value. An unknown name is skipped together with its
  // value, and a last name without a value is ignored. A count that is not a number makes stoul
  // throw.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--captures") captures = static_cast<unsigned>(std::stoul(argv[i + 1]));
    if (option == "--folder") folder = argv[i + 1];
    if (option == "--wine") winePrefix = argv[i + 1];
  }
  // Created even when --folder is given, and kept in main's scope so that the files outlast every
  // run below.
  e2e::ScratchFolder scratch;
  if (folder.empty()) folder = scratch.Folder().string();
  const std::string big = folder + "/many.txt";
  const std::string one = folder + "/one.txt";
  WriteReport(big, captures);
  WriteReport(one, 1);
  const double megabytes = static_cast<double>(std::filesystem::file_size(big)) / 1e6;
  std::printf("report of %u captures: %.1f MB\n", captures, megabytes);

  const bool wine = !winePrefix.empty();
  // Builds the command line for one file and output form. An empty form adds no word, which leaves
  // --read at its plain summary.
  const auto command = [&](const std::string& file, const char* form) {
    std::vector<std::string> words;
    if (wine) {
      // Set in this process's own environment, from which the measured command inherits it.
      setenv("WINEPREFIX", winePrefix.c_str(), 1);
      setenv("WINEDEBUG", "-all", 1);
      // Wine maps drive Z: to the root of the host's file system, so /tmp/a/many.txt becomes
      // Z:\tmp\a\many.txt once the slashes are turned.
      words = {"wine", cli, "--read", "Z:" + file};
      for (char& c : words.back()) c = c == '/' ? '\\' : c;
    } else {
      words = {cli, "--read", file};
    }
    if (*form != '\0') words.emplace_back(form);
    return words;
  };

  bool allMet = true;
  struct Form {
    const char* Option;
    double TargetMbPerSecond;
  };
  // A target of 0 means the form has no speed target: the summary's rate is printed but cannot
  // fail. Its memory is still checked.
  for (const Form& form :
       {Form{"--csv", 100}, Form{"--json", 50}, Form{"--jsonl", 50}, Form{"", 0}}) {
    // The file of one capture is the baseline that shows how much memory the size of the input
    // adds.
    const Figures small = Read(command(one, form.Option));
    const Figures large = Read(command(big, form.Option));
    const double rate = megabytes / large.Seconds;
    const double grown = large.PeakMb - small.PeakMb;
    const bool rateMet = form.TargetMbPerSecond == 0 || rate >= form.TargetMbPerSecond;
    // Under Wine the growth over one capture is limited, because Wine's own memory is part of the
    // peak: 30 MB against 20 MB is a growth of 10 and passes, while a native run must stay within
    // 16 MB outright.
    const bool memoryMet = wine ? grown <= 16.0 : large.PeakMb <= 16.0;
    allMet = allMet && small.Ok && large.Ok && rateMet && memoryMet;
    const std::string name = *form.Option != '\0' ? form.Option : "summary";
    std::printf(
        "%-8s %7.2f s  %7.1f MB/s%s  peak %6.1f MB (one capture: %5.1f MB)%s%s\n", name.c_str(),
        large.Seconds, rate,
        form.TargetMbPerSecond == 0 ? "            " : (rateMet ? "  target met" : "  MISSED    "),
        large.PeakMb, small.PeakMb, memoryMet ? "" : "  MEMORY MISSED",
        large.Ok && small.Ok ? "" : "  FAILED");
  }
  std::printf("targets: --csv >= 100 MB/s, --json and --jsonl >= 50 MB/s; peak %s\n",
              wine ? "no more than one capture's + 16 MB" : "<= 16 MB");

  // The view: the whole file read, every capture listed and examined, the newest in detail.
  const std::string page = folder + "/view.html";
  // --html takes the output path as the next word, so the page has to be appended directly after
  // it.
  std::vector<std::string> html = command(big, "--html");
  html.push_back(wine ? "Z:" + page : page);
  if (wine) {
    // The command builder converts only the report's path, so the page's path needs the same
    // change of slashes here.
    for (char& c : html.back()) c = c == '/' ? '\\' : c;
  }
  const Figures view = Read(html);
  const double viewRate = megabytes / view.Seconds;
  // The view has a fixed peak limit rather than one relative to a single capture, as no small file
  // is rendered for comparison.
  const bool viewMet = view.Ok && viewRate >= 50.0 && view.PeakMb <= 16.0;
  allMet = allMet && viewMet;
  std::printf(
      "--html   %7.2f s  %7.1f MB/s  peak %6.1f MB  page %.1f MB%s   targets: >= 50 MB/s, "
      "<= 16 MB\n",
      view.Seconds, viewRate, view.PeakMb,
      view.Ok ? static_cast<double>(std::filesystem::file_size(page)) / 1e6 : 0.0,
      viewMet ? "  met" : "  MISSED");
  return allMet ? 0 : 3;
}

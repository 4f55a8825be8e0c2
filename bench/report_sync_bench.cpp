// What it costs that a capture is complete only once its report is on the disk: the close of a
// report of one capture (about 14.6 kB in 360 lines, written line by line as a capture does)
// with the report's sync, and the folder's for a new report, against the same close without
// any sync. Run on the disk the reports go to: the folder given, else the current one.
//
//   report_sync_bench [FOLDER] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/report_file.h"
#include "platform/report_open.h"

namespace {

constexpr int kLines = 360;
constexpr std::size_t kLineBytes = 38;  // and CR LF: 40 bytes a line, as a capture's lines

// Writes nothing through: the close as it was before the sync.
class NoSync final : public ReportDisk {
 public:
  bool SyncReport(std::FILE*, std::string&) override { return true; }
  bool SyncEntryAt(const std::string&, std::FILE*, std::string&) override { return true; }
  bool SyncEntryIn(const FolderHandle&, std::FILE*, std::string&) override { return true; }
};

enum class Kind { NewReport, Appended, NoSyncAtAll };

// Milliseconds for the close of one capture's report.
double OneCapture(const std::string& path, Kind kind) {
  std::error_code ignored;
  if (kind != Kind::Appended) std::filesystem::remove(path, ignored);
  ReportFile report;
  if (!report.Open(path)) {
    std::fprintf(stderr, "%s\n", report.Failure().c_str());
    std::exit(2);
  }
  const std::string line(kLineBytes, 'A');
  for (int i = 0; i < kLines; ++i) report.WriteLine(line);
  const auto start = std::chrono::steady_clock::now();
  if (!report.Close()) {
    std::fprintf(stderr, "%s\n", report.Failure().c_str());
    std::exit(2);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A capture of about 34 s may spend this much more on reaching the disk.
constexpr double kTargetMs = 50;

// Prints the figures; the median.
double Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %7.2f ms, 90th %7.2f ms, longest %7.2f ms\n", what, ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = ".";
  int runs = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      folder = arg;
    }
  }
  const std::string path = (std::filesystem::path(folder) / "report-sync-bench.txt").string();
  std::vector<double> fresh, appended, none;
  NoSync noSync;
  for (int run = 0; run < runs; ++run) {
    fresh.push_back(OneCapture(path, Kind::NewReport));
    appended.push_back(OneCapture(path, Kind::Appended));
    InstallReportDisk(&noSync);
    none.push_back(OneCapture(path, Kind::NoSyncAtAll));
    InstallReportDisk(nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::printf("the close of one capture's report (%d lines, %zu bytes), %d runs, in %s\n", kLines,
              kLines * (kLineBytes + 2), runs, folder.c_str());
  const double made = Print("new report: report and folder synced", fresh);
  const double added = Print("appended to a report: the report synced", appended);
  const double slowest = std::max(made, added);
  Print("without a sync (as before)", none);
  std::printf("target: median under %.0f ms a capture: %s\n", kTargetMs,
              slowest < kTargetMs ? "met" : "MISSED");
  return slowest < kTargetMs ? 0 : 1;
}

// quorvane-cli --read FOLDER --html OUT over a field team's folder: sites of loggers, each
// report of ten captures (about 150 MB in all for 1,000 reports), into an overview and a page
// for each report; its wall time and peak memory. With --only-write, the folder of N reports
// of one capture each is made and its overview written, for the browser benchmark. With
// --one-reader, the same overview is written again by one reader (--jobs 1): the speed-up of
// reading on every core, and the two folders compared byte for byte.
//   overview_bench QUORVANE-CLI [--reports N] [--captures N] [--folder DIR] [--only-write]
//                  [--one-reader]
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "tests/support/expected_report.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// Reports spread over sites of fifty loggers, each of `captures` captures a day apart.
double WriteFleet(const fs::path& fleet, unsigned reports, unsigned captures) {
  std::uintmax_t bytes = 0;
  for (unsigned r = 0; r < reports; ++r) {
    const fs::path site = fleet / ("site" + std::to_string(r / 50));
    fs::create_directories(site);
    const fs::path path = site / ("logger-" + std::to_string(r) + ".txt");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (unsigned c = 0; c < captures; ++c) out << e2e::CaptureBlock(r % 20 + c * 28);
    out.close();
    bytes += fs::file_size(path);
  }
  return static_cast<double>(bytes) / 1e6;
}

std::map<std::string, std::string> FilesOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The overview written again by one reader: how much faster every core was, and the same
// bytes, index and pages.
bool CompareWithOneReader(const std::string& cli, const fs::path& fleet, const fs::path& out,
                          double wallSeconds) {
  const fs::path single = out.string() + "-one-reader";
  fs::remove_all(single);
  const e2e::Measured run = e2e::RunMeasured(
      {cli, "--read", fleet.string(), "--html", single.string(), "--jobs", "1"}, true);
  if (!WIFEXITED(run.Status) || WEXITSTATUS(run.Status) != 0) {
    std::printf("--jobs 1  FAILED\n");
    return false;
  }
  const bool same = FilesOf(out) == FilesOf(single);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double speedUp = run.WallSeconds / wallSeconds;
  const bool met = same && speedUp >= 0.6 * cores;
  std::printf(
      "one reader (--jobs 1)     %6.2f s  peak %5.1f MB  every core %.2f x as fast on %u cores, "
      "index and pages %s%s   target: >= %.1f x (0.6 x the cores)\n",
      run.WallSeconds, static_cast<double>(run.Usage.ru_maxrss) / 1024.0, speedUp, cores,
      same ? "the same bytes" : "DIFFERENT", met ? "  met" : "  MISSED", 0.6 * cores);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: overview_bench QUORVANE-CLI [--reports N] [--captures N] [--folder DIR] "
                 "[--only-write] [--one-reader]\n");
    return 2;
  }
  const std::string cli = argv[1];
  unsigned reports = 1000;
  unsigned captures = 10;
  std::string folder;
  bool onlyWrite = false;
  bool oneReader = false;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--only-write") onlyWrite = true;
    if (option == "--one-reader") oneReader = true;
    if (i + 1 >= argc) continue;
    if (option == "--reports")
      reports = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (option == "--captures")
      captures = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (option == "--folder")
      folder = argv[++i];
  }
  e2e::ScratchFolder scratch;
  if (folder.empty()) folder = scratch.Folder().string();
  const fs::path fleet = fs::path(folder) / "fleet";
  const fs::path out = fs::path(folder) / "overview";
  fs::remove_all(fleet);
  fs::remove_all(out);
  const double megabytes = WriteFleet(fleet, reports, captures);
  std::printf("%u reports of %u captures: %.1f MB\n", reports, captures, megabytes);
  const e2e::Measured run =
      e2e::RunMeasured({cli, "--read", fleet.string(), "--html", out.string()}, true);
  const bool ok = WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0;
  const double peak = static_cast<double>(run.Usage.ru_maxrss) / 1024.0;
  std::size_t pages = 0;
  for (const auto& entry : fs::directory_iterator(out))
    pages += entry.path().extension() == ".html";
  const bool met = ok && run.WallSeconds <= 5.0 && peak <= 64.0;
  std::printf(
      "--read FOLDER --html OUT  %6.2f s  %6.1f MB/s  peak %5.1f MB  %zu pages, index %.1f MB%s"
      "   targets: <= 5 s, <= 64 MB (1,000 reports of 10 captures)\n",
      run.WallSeconds, megabytes / run.WallSeconds, peak, pages - 1,
      ok ? static_cast<double>(fs::file_size(out / "index.html")) / 1e6 : 0.0,
      !ok         ? "  FAILED"
      : onlyWrite ? ""
      : met       ? "  met"
                  : "  MISSED");
  if (onlyWrite) return ok ? 0 : 3;
  const bool fasterOnEveryCore =
      !oneReader || (ok && CompareWithOneReader(cli, fleet, out, run.WallSeconds));
  return met && fasterOnEveryCore ? 0 : 3;
}

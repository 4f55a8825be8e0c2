// quorvane-cli --read FOLDER --jsonl over folders nested thousands deep (1,000, 2,000 and
// 5,000), a report at every 100th level and at the bottom, and 5,000 with a report in every
// folder: the wall time and peak memory of each, which grow with the depth, not with its
// square (target for 5,000: under 5 s and 64 MB). The names of 5,000 reports nested so are
// themselves 25 MB, and the output holds each in full.
//   deep_folders_bench QUORVANE-CLI
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/deep_folders.h"
#include "tests/support/expected_report.h"
#include "tests/support/process.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: deep_folders_bench QUORVANE-CLI\n");
    return 2;
  }
  ScratchFolder scratch("deep-bench");
  bool met = true;
  const std::pair<std::size_t, std::size_t> trees[] = {
      {1000, 100}, {2000, 100}, {5000, 100}, {5000, 1}};
  for (const auto& [depth, every] : trees) {
    const std::string root = scratch / ("deep" + std::to_string(depth));
    std::filesystem::create_directory(root);
    const std::size_t reports =
        e2e::MakeNestedFolders(root, depth, "d", every, e2e::CaptureBlock(0));
    const e2e::Measured run = e2e::RunMeasured({argv[1], "--read", root, "--jsonl"}, true);
    e2e::RemoveTree(root);
    const double megabytes = static_cast<double>(run.Usage.ru_maxrss) / 1024.0;
    const bool ok = WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0;
    const bool inTarget = depth != 5000 || (run.WallSeconds < 5 && megabytes < 64);
    met = met && ok && inTarget;
    std::printf("%zu nested folders, %zu reports: %.2f s, %.1f MB peak%s%s\n", depth, reports,
                run.WallSeconds, megabytes, ok ? "" : " FAILED",
                depth == 5000 ? (inTarget ? " met (target < 5 s, < 64 MB)"
                                          : " MISSED (target < 5 s, < 64 MB)")
                              : "");
  }
  return met ? 0 : 3;
}

// Many captures at once, as on a workshop bench with a USB hub: one quorvane-cli per port,
// each against its own logger-sim --fast. Wall time against one capture's protocol floor,
// CPU time and peak memory per capture, every report byte-exact, and the shortest gap
// between command bytes that any logger saw.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tools/logger-sim/logger_content.h"

namespace {

// The starting values suit the folding below: maxima grow from 0, and ShortestGap begins far above
// any real gap so that the first log replaces it.
struct Result {
  double Wall = 0;
  double MaxCpu = 0;
  double MeanCpu = 0;
  double PeakMb = 0;
  int Exact = 0;
  int Completed = 0;
  double ShortestGap = 1e9;
};

// Starts all simulators, then all captures, collects each capture's usage as it is reaped, and
// only after the clock has stopped compares the reports and reads the logs, so that checking costs
// no measured time.
Result RunAtOnce(const char* cli, const char* simulator, int count) {
  e2e::ScratchFolder scratch("parallel");
  std::vector<std::unique_ptr<e2e::Child>> sims;
  std::vector<std::string> devices;
  // The children are held by pointer, so the vector can grow without moving a Child.
  for (int i = 0; i < count; ++i) {
    const std::string name = "sim" + std::to_string(i);
    sims.push_back(std::make_unique<e2e::Child>(
        std::vector<std::string>{simulator, "--fast", "--once", "--quiet", "--log",
                                 scratch / (name + ".log")},
        scratch / name));
  }
  // Read in a second loop, after every simulator has been launched, so that their start-ups
  // overlap instead of queuing one behind another.
  for (auto& sim : sims) devices.push_back(sim->FirstLine());

  // Together with the time taken after the last capture, this brackets the run; SplitHeader gets
  // both bounds with each report.
  const std::time_t before = std::time(nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<pid_t, int>> running;
  for (int i = 0; i < count; ++i) {
    const std::string report = scratch / ("report" + std::to_string(i) + ".txt");
    const pid_t pid = fork();
    if (pid == 0) {
      execl(cli, cli, "-q", "-d", devices[static_cast<std::size_t>(i)].c_str(), "-o",
            report.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the parent's inherited stdio buffers and exit
      // handlers, and status 127 keeps this capture out of Completed.
      _exit(127);
    }
    running.emplace_back(pid, i);
  }
  Result result;
  double totalCpu = 0;
  // Each capture by its own pid: a logger-sim that ends is its Child's to reap.
  for (const auto& [pid, index] : running) {
    int status = 0;
    rusage usage{};
    // Waiting in start order loses nothing: a capture that ended earlier stays a zombie with its
    // usage intact until its turn. wait4 is used because it reports the usage of this one child
    // rather than a sum over all of them.
    if (wait4(pid, &status, 0, &usage) != pid) continue;
    const double cpu = e2e::CpuSecondsOf(usage);
    totalCpu += cpu;
    result.MaxCpu = std::max(result.MaxCpu, cpu);
    result.PeakMb = std::max(result.PeakMb, static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++result.Completed;
  }
  // Runs from before the first fork to the reaping of the last capture, so the slowest one decides
  // it.
  result.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.MeanCpu = totalCpu / count;
  const std::time_t after = std::time(nullptr);

  // One expected text serves every report, since all simulators run with the same options. The
  // header is split off first because it differs from run to run.
  const std::string expected =
      e2e::ExpectedReplyLines(loggersim::Scenario{}, 6) + e2e::ExpectedAuditSection();
  for (int i = 0; i < count; ++i) {
    std::string rest;
    std::string why;
    const std::string report =
        e2e::ReadWholeFile(scratch / ("report" + std::to_string(i) + ".txt"));
    if (e2e::SplitHeader(report, before, after, rest, why) && rest == expected) ++result.Exact;
  }
  // All are signalled before any is waited for, so they shut down side by side. Each log is read
  // only after its simulator has ended, when nothing more can be written to it.
  for (auto& sim : sims) sim->Signal(SIGTERM);
  for (int i = 0; i < count; ++i) {
    sims[static_cast<std::size_t>(i)]->Wait();
    result.ShortestGap =
        std::min(result.ShortestGap, e2e::ShortestCommandGapMs(e2e::ReadWholeFile(
                                         scratch / ("sim" + std::to_string(i) + ".log"))));
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: parallel_capture_bench QUORVANE-CLI LOGGER-SIM [N...]\n");
    return 2;
  }
  std::vector<int> counts;
  for (int i = 3; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  // Without counts on the command line, the runs go from a single capture up to 64 at once.
  if (counts.empty()) counts = {1, 16, 64};

  // One capture's floor with --fast: the paced command bytes and the seven silences.
  const double floorSeconds = e2e::ProtocolFloorSeconds(false);
  // The allowance is the same for any count: a floor of 10 s would give 10.3 + 0.5 = 10.8 s,
  // whether for 1 capture or 64.
  const double allowed = floorSeconds * 1.03 + 0.5;
  std::printf("one capture's floor (--fast): %.3f s; target for any number at once: <= %.3f s\n",
              floorSeconds, allowed);
  bool allMet = true;
  for (const int count : counts) {
    const Result r = RunAtOnce(argv[1], argv[2], count);
    // CPU and memory are judged by the worst capture, not the mean, so one outlier among 64 fails
    // the whole round.
    const bool met = r.Completed == count && r.Exact == count && r.Wall <= allowed &&
                     r.MaxCpu < 0.1 && r.PeakMb < 8.0 && r.ShortestGap > 90.0;
    allMet = allMet && met;
    std::printf(
        "%3d at once: wall %.3f s, CPU per capture %.4f s (max %.4f), peak %.1f MB, "
        "%d/%d complete, %d/%d reports byte-exact, shortest far-side gap %.1f ms  %s\n",
        count, r.Wall, r.MeanCpu, r.MaxCpu, r.PeakMb, r.Completed, count, r.Exact, count,
        r.ShortestGap, met ? "met" : "MISSED");
    // Output to a pipe or file is fully buffered; flushing shows each round's result before the
    // next one starts.
    std::fflush(stdout);
  }
  std::printf(
      "targets: all complete and byte-exact, wall <= %.3f s, CPU < 0.1 s and memory "
      "< 8 MB per capture, far-side gaps > 90 ms (delivery through a loaded pty)\n",
      allowed);
  return allMet ? 0 : 3;
}

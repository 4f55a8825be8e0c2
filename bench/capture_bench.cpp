// A complete capture against logger-sim at wire rate (9600 baud), measured as a whole
// quorvane-cli process: wall time against the protocol's floor, CPU share, peak memory.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tools/logger-sim/logger_content.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: capture_bench QUORVANE-CLI LOGGER-SIM\n");
    return 2;
  }
  e2e::ScratchFolder scratch;
  e2e::Child sim({argv[2], "--once", "--quiet", "--wire-rate"}, scratch / "sim");
  const std::string device = sim.FirstLine();

  // The floor: every command byte after just over 100 ms, seven silences of just over 2 s,
  // and every reply byte at 10 bits a byte.
  const double floorSeconds = e2e::ProtocolFloorSeconds(true);

  const std::string report = scratch / "report.txt";
  const e2e::Measured run = e2e::RunMeasured({argv[1], "-q", "-d", device, "-o", report});
  const int status = run.Status;
  const rusage& usage = run.Usage;
  const double wall = run.WallSeconds;
  const double cpu = e2e::CpuSecondsOf(usage);
  const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  sim.Signal(SIGTERM);
  sim.Wait();

  const double allowed = floorSeconds * 1.01 + 0.050;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const bool wallMet = wall <= allowed;
  const bool cpuMet = cpu / wall * 100.0 < 1.0;
  const bool memoryMet = peakMb < 8.0;
  std::printf("%-46s %10s\n", "capture completed", ok ? "yes" : "NO");
  std::printf("%-46s %10.3f s\n", "protocol floor", floorSeconds);
  std::printf("%-46s %10.3f s    target <= %.3f s (floor + 1 %% + 50 ms) %s\n",
              "wall time of quorvane-cli", wall, allowed, wallMet ? "met" : "MISSED");
  std::printf("%-46s %10.3f ms   (%.3f %% over the floor)\n", "  above the floor",
              (wall - floorSeconds) * 1000.0, (wall / floorSeconds - 1.0) * 100.0);
  std::printf("%-46s %10.3f %%    target < 1 %% %s\n", "CPU time / wall time", cpu / wall * 100.0,
              cpuMet ? "met" : "MISSED");
  std::printf("%-46s %10.3f MB   target < 8 MB %s\n", "peak resident memory", peakMb,
              memoryMet ? "met" : "MISSED");
  return ok && wallMet && cpuMet && memoryMet ? 0 : 3;
}

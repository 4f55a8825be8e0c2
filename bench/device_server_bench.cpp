// A complete capture through a device server on loopback: ser2net (RFC 2217, then raw TCP)
// serving logger-sim at wire rate (9600 baud), measured as a whole quorvane-cli process: wall
// time against the protocol's floor, CPU share, peak memory; ser2net's own CPU beside it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/device_server.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"

namespace {

// The value stays 0 when the file is missing or does not begin with a number, so the caller never
// gets an uninitialised pid.
pid_t PidInFile(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Starts the simulator, puts the server in front of it, runs one whole capture and judges it from
// the process figures and the simulator's log. The order of the locals matters: the server is
// given the device name the simulator prints first, and destruction in reverse order takes the
// server down before the simulator, and the scratch folder last.
bool MeasureThrough(const char* cli, const char* loggerSim, bool raw) {
  e2e::ScratchFolder scratch;
  e2e::Child sim({loggerSim, "--once", "--quiet", "--wire-rate", "--log", scratch / "sim.log"},
                 scratch / "sim");
  e2e::DeviceServer server(scratch.Folder().string(), sim.FirstLine());
  const pid_t serverPid = PidInFile(scratch / "ser2net.pid");
  // Sampled again after the capture; the difference leaves out the CPU ser2net spent starting up.
  const double serverBefore = e2e::CpuSecondsOfPid(serverPid);
  // The argument has to agree with the simulator's --wire-rate option, or the wall time would be
  // held against the wrong floor.
  const double floorSeconds = e2e::ProtocolFloorSeconds(true);
  const std::string address = raw ? server.Raw() : server.Rfc2217();
  const e2e::Measured run =
      e2e::RunMeasured({cli, "-q", "-d", address, "-o", scratch / "report.txt"});
  const double serverCpu = e2e::CpuSecondsOfPid(serverPid) - serverBefore;
  const double wall = run.WallSeconds;
  const double cpu = e2e::CpuSecondsOf(run.Usage);
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024.
  const double peakMb = static_cast<double>(run.Usage.ru_maxrss) / 1024.0;
  const std::string log = e2e::ReadWholeFile(scratch / "sim.log");
  const double gap = e2e::ShortestCommandGapMs(log);
  double meanGap = 0, meanSilence = 0;
  e2e::MeanGapAndSilenceMs(log, meanGap, meanSilence);

  // One percent over the floor: a floor of 20 s would allow 20.2 s.
  const double allowed = floorSeconds * 1.01;
  const bool ok = WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0;
  const bool wallMet = wall <= allowed;
  // For example, 0.15 s of CPU over a 20 s capture is 0.75 % and meets the target.
  const bool cpuMet = cpu / wall * 100.0 < 1.0;
  std::printf("through %s (%s)\n", raw ? "raw TCP" : "RFC 2217", address.c_str());
  std::printf("  %-44s %10s\n", "capture completed", ok ? "yes" : "NO");
  std::printf("  %-44s %10.3f s\n", "protocol floor", floorSeconds);
  std::printf("  %-44s %10.3f s    target <= %.3f s (floor + 1 %%) %s\n",
              "wall time of quorvane-cli", wall, allowed, wallMet ? "met" : "MISSED");
  std::printf("  %-44s %10.3f ms   (%.3f %% over the floor)\n", "  above the floor",
              (wall - floorSeconds) * 1000.0, (wall / floorSeconds - 1.0) * 100.0);
  std::printf("  %-44s %10.3f %%    target < 1 %% %s\n", "CPU time / wall time", cpu / wall * 100.0,
              cpuMet ? "met" : "MISSED");
  std::printf("  %-44s %10.3f %%\n", "ser2net's CPU time / wall time", serverCpu / wall * 100.0);
  std::printf("  %-44s %10.3f MB\n", "peak resident memory", peakMb);
  // The far-side figures are printed for information; the verdict rests on completion, wall time
  // and CPU share.
  std::printf("  %-44s %10.3f ms\n", "shortest command-byte gap (far side)", gap);
  std::printf("  %-44s %10.3f ms\n", "mean gap within a command (far side)", meanGap);
  std::printf("  %-44s %10.3f ms\n", "mean silence before a command (far side)", meanSilence);
  // Signalled before the wait, so that the wait does not depend on the simulator having ended by
  // itself after a failed capture.
  sim.Signal(SIGTERM);
  sim.Wait();
  return ok && wallMet && cpuMet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: device_server_bench QUORVANE-CLI LOGGER-SIM\n");
    return 2;
  }
  // Both results are stored before they are combined; calling the two inside one && would skip the
  // raw TCP measurement whenever the first one missed.
  const bool rfc2217 = MeasureThrough(argv[1], argv[2], false);
  const bool raw = MeasureThrough(argv[1], argv[2], true);
  return rfc2217 && raw ? 0 : 3;
}

// The Windows quorvane-cli.exe under Wine against logger-sim at wire rate (9600 baud), through
// a dosdevices/com<n> link, measured on the far side and as a whole Wine process: gaps between
// command bytes, the wait after a reply's last byte, wall time against the protocol floor, and
// CPU time of the program and the wineserver it talks to, over wall time.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tools/logger-sim/logger_content.h"

namespace {

struct Event {
  double At;
  std::string Name;
};

std::vector<Event> ReadLog(const std::string& path) {
  std::vector<Event> events;
  std::istringstream lines(e2e::ReadWholeFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Event event;
    if (fields >> event.At >> event.Name) events.push_back(event);
  }
  return events;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU seconds (user + system) a process has used so far, from /proc.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t WineserverPid() {
  const std::string command = "pgrep -n 'wineserver(64)?$'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long pid = -1;
  if (std::fscanf(pipe, "%ld", &pid) != 1) pid = -1;
  pclose(pipe);
  return static_cast<pid_t>(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: wine_capture_bench QUORVANE-CLI.EXE LOGGER-SIM WINEPREFIX\n");
    return 2;
  }
  const std::string exe = argv[1];
  const std::string prefix = argv[3];
  e2e::ScratchFolder scratch("wine-bench");
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  // A wineserver that lives through the capture, so that its CPU time can be counted.
  // (It may be running already: then that one serves.)
  if (std::system("wineserver -p60 >/dev/null 2>&1; sleep 1") != 0) return 2;
  // The prefix's services start with the first program; let that happen before measuring.
  if (std::system(("wine " + exe + " --version >/dev/null 2>&1").c_str()) != 0) return 2;
  const pid_t server = WineserverPid();
  // What Wine itself costs to start and end a program, without any capture.
  const rusage versionUsage = e2e::RunMeasured({"wine", exe, "--version"}, true).Usage;
  const double startupCpu = e2e::CpuSecondsOf(versionUsage);

  e2e::Child sim({argv[2], "--once", "--quiet", "--wire-rate", "--com", "9", "--wine-prefix",
                  prefix, "--log", scratch / "sim.log"},
                 scratch / "sim");
  sim.FirstLine();

  const double floorSeconds = e2e::ProtocolFloorSeconds(true);

  const std::string report = "Z:" + (scratch / "report.txt");
  const double serverBefore = server > 0 ? ProcessCpuSeconds(server) : 0;
  const e2e::Measured run = e2e::RunMeasured({"wine", exe, "-q", "-p", "9", "-o", report});
  const int status = run.Status;
  const double wall = run.WallSeconds;
  const double serverCpu = server > 0 ? ProcessCpuSeconds(server) - serverBefore : 0;
  const double cpu = e2e::CpuSecondsOf(run.Usage) + serverCpu;
  sim.Signal(SIGTERM);
  sim.Wait();

  // Far side: gaps between command bytes within a command, and from a reply's last byte to
  // the next command's first, less the pause before that byte.
  const std::vector<Event> events = ReadLog(scratch / "sim.log");
  std::vector<double> gaps;
  std::vector<double> afterReply;
  double lastByte = -1;
  double lastSent = -1;
  for (const Event& event : events) {
    if (event.Name == "sent") lastSent = event.At;
    if (event.Name != "byte") continue;
    if (lastSent > lastByte && lastSent >= 0) {
      afterReply.push_back(event.At - lastSent);
    } else if (lastByte >= 0) {
      gaps.push_back(event.At - lastByte);
    }
    lastByte = event.At;
  }
  const double medianGap = Median(gaps);
  std::vector<double> replyEnds;
  for (const double after : afterReply) replyEnds.push_back(after - medianGap);
  const double shortestGap = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
  const double longestGap = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());

  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double allowed = floorSeconds * 1.01 + 0.050;
  const bool gapsMet = medianGap <= 102.0 && shortestGap > 100.0;
  const bool replyMet = Median(replyEnds) <= 2005.0;
  const bool cpuMet = cpu / wall * 100.0 < 1.0;
  const bool wallMet = wall <= allowed;
  std::printf("%-48s %10s\n", "capture completed (quorvane-cli.exe under Wine)", ok ? "yes" : "NO");
  std::printf("%-48s %7.2f ms   (%zu gaps; shortest %.2f, longest %.2f) target <= 102, > 100 %s\n",
              "command-byte gap, median (far side)", medianGap, gaps.size(), shortestGap,
              longestGap, gapsMet ? "met" : "MISSED");
  std::printf("%-48s %7.1f ms   (%zu replies) target <= 2005 %s\n",
              "last reply byte to the end of the wait, median", Median(replyEnds), replyEnds.size(),
              replyMet ? "met" : "MISSED");
  std::printf("%-48s %7.3f s    target <= %.3f s (floor %.3f + 1 %% + 50 ms) %s\n", "wall time",
              wall, allowed, floorSeconds, wallMet ? "met" : "MISSED");
  std::printf("%-48s %7.3f %%    (%.3f s, wineserver %.3f s) target < 1 %% %s\n",
              "CPU time / wall time", cpu / wall * 100.0, cpu, serverCpu,
              cpuMet ? "met" : "MISSED");
  std::printf("%-48s %7.3f %%    (Wine's start and end of a program: %.3f s)\n",
              "  the same less Wine's own start-up", (cpu - startupCpu) / wall * 100.0, startupCpu);
  return ok && gapsMet && replyMet && cpuMet && wallMet ? 0 : 3;
}

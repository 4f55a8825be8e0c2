// A fleet collected at once: N loggers of one logger-sim process (each on a pseudo-terminal of
// its own, at wire rate) behind ser2net on loopback in RFC 2217 mode (a server for every 250
// ports, as a fleet has many device servers: one ser2net 4.3 of 2,000 ports dies at its
// second connection), collected by
// quorvane-cli --collect with every site at once. Measured as a whole process against one
// capture of one of them alone: the wall time, the CPU time, the peak memory; every report
// complete and its lines those of the single capture.
//   collect_bench QUORVANE-CLI LOGGER-SIM [--sites N] [--folder DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/device_server.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;

// A report's bytes after its header line (the empty line and "Logger Diagnostic Data ...").
constexpr std::size_t kHeaderBytes = 46;
constexpr std::size_t kPortsOfAServer = 250;

// Every file a fleet of this size holds open in the programs started here.
void RaiseOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// logger-sim stands for the loggers' UARTs, which are never late: where the system allows it
// (root, chrt), it runs at a real-time priority, so that a loaded machine's late wake-up of one of
// its threads is not taken for a command byte sent early.
std::vector<std::string> OnTime(std::vector<std::string> command) {
  if (geteuid() != 0 || !fs::exists("/usr/bin/chrt")) return command;
  command.insert(command.begin(), {"/usr/bin/chrt", "-f", "10"});
  return command;
}

std::set<unsigned> ListeningPorts() {
  std::set<unsigned> ports;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A")
      ports.insert(
          static_cast<unsigned>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
  }
  return ports;
}

std::vector<unsigned> DistinctFreePorts(std::size_t count) {
  std::set<unsigned> chosen;
  while (chosen.size() < count) chosen.insert(e2e::FreeTcpPort());
  return {chosen.begin(), chosen.end()};
}

std::vector<std::string> LinesOfFile(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: collect_bench QUORVANE-CLI LOGGER-SIM [--sites N] [--folder DIR]\n");
    return 2;
  }
  const std::string cli = argv[1];
  const std::string loggerSim = argv[2];
  std::size_t sites = 500;
  std::string folder;
  for (int i = 3; i + 1 < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--sites")
      sites = std::stoul(argv[++i]);
    else if (option == "--folder")
      folder = argv[++i];
  }
  RaiseOpenFiles();
  e2e::ScratchFolder scratch;
  const fs::path work = folder.empty() ? scratch.Folder() : fs::path(folder);
  fs::create_directories(work);

  e2e::Child sim(OnTime({loggerSim, "--count", std::to_string(sites), "--wire-rate", "--quiet",
                         "--log", (work / "sim.log").string()}),
                 (work / "sim").string());
  std::vector<std::string> devices;
  for (int wait = 0; wait < 600 && devices.size() < sites; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    devices = LinesOfFile((work / "sim.out").string());
  }
  if (devices.size() < sites) {
    std::fprintf(stderr, "logger-sim did not start %zu loggers\n", sites);
    return 1;
  }
  devices.resize(sites);
  const std::vector<unsigned> ports = DistinctFreePorts(sites);
  std::vector<std::unique_ptr<e2e::Child>> servers;
  for (std::size_t first = 0; first < sites; first += kPortsOfAServer) {
    const std::string name = "ser2net-" + std::to_string(servers.size());
    {
      std::ofstream yaml(work / (name + ".yaml"));
      for (std::size_t i = first; i < std::min(sites, first + kPortsOfAServer); ++i) {
        yaml << "connection: &site" << i << "\n    accepter: telnet(rfc2217),tcp,127.0.0.1,"
             << ports[i] << "\n    connector: serialdev," << devices[i] << ",9600n81,local\n";
      }
    }
    servers.push_back(std::make_unique<e2e::Child>(
        std::vector<std::string>{e2e::kSer2netPath, "-n", "-u", "-P",
                                 (work / (name + ".pid")).string(), "-c",
                                 (work / (name + ".yaml")).string()},
        (work / name).string()));
  }
  for (int wait = 0;; ++wait) {
    const std::set<unsigned> listening = ListeningPorts();
    std::size_t up = 0;
    for (const unsigned port : ports) up += listening.count(port);
    if (up == sites) break;
    if (wait > 1200) {
      std::fprintf(stderr, "ser2net listens on %zu of %zu ports\n", up, sites);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const pid_t simPid = sim.ProcessId();
  const auto serversCpu = [&] {
    double seconds = 0;
    for (const auto& server : servers) seconds += e2e::CpuSecondsOfPid(server->ProcessId());
    return seconds;
  };

  // One capture alone, of the first logger.
  const std::string first = "rfc2217://127.0.0.1:" + std::to_string(ports[0]);
  const e2e::Measured alone =
      e2e::RunMeasured({cli, "-q", "-d", first, "-o", (work / "alone.txt").string()}, true);
  const std::string aloneReport = e2e::ReadWholeFile(work / "alone.txt");
  if (!WIFEXITED(alone.Status) || WEXITSTATUS(alone.Status) != 0 ||
      aloneReport.size() < kHeaderBytes) {
    std::fprintf(stderr, "the single capture failed\n");
    return 1;
  }

  {
    std::ofstream csv(work / "sites.csv", std::ios::binary);
    csv << "site,port\r\n";
    for (std::size_t i = 0; i < sites; ++i) {
      csv << "site " << i << ",rfc2217://127.0.0.1:" << ports[i] << "\r\n";
    }
  }
  fs::remove_all(work / "reports");
  const double serverBefore = serversCpu();
  const double simBefore = e2e::CpuSecondsOfPid(simPid);
  const e2e::Measured run = e2e::RunMeasured(
      {cli, "--collect", (work / "sites.csv").string(), "--into", (work / "reports").string(),
       "--jobs", std::to_string(sites), "--retries", "0", "-q"},
      true);
  const double serverCpu = serversCpu() - serverBefore;
  const double simCpu = e2e::CpuSecondsOfPid(simPid) - simBefore;
  std::size_t complete = 0;
  for (std::size_t i = 0; i < sites; ++i) {
    const std::string report =
        e2e::ReadWholeFile(work / "reports" / ("site_" + std::to_string(i) + ".txt"));
    complete += report.size() == aloneReport.size() &&
                report.compare(kHeaderBytes, std::string::npos, aloneReport, kHeaderBytes) == 0;
  }
  // The wire as each logger saw it: the shortest pause before a command byte of any.
  double shortestGap = 1e9;
  for (std::size_t i = 1; i <= sites; ++i) {
    const std::string log = e2e::ReadWholeFile(work / ("sim.log." + std::to_string(i)));
    shortestGap = std::min(shortestGap, e2e::ShortestCommandGapMs(log));
  }
  const bool ok = WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0 && complete == sites &&
                  shortestGap > 100.0;
  const double ratio = run.WallSeconds / alone.WallSeconds;
  const double cores = e2e::CpuSecondsOf(run.Usage) / run.WallSeconds;
  const double peak = static_cast<double>(run.Usage.ru_maxrss) / 1024.0;
  const bool met = ok && ratio <= 1.10 && cores < 1.0 && peak < 256.0;
  std::printf("%zu loggers at wire rate through ser2net (RFC 2217), every site at once\n", sites);
  std::printf("  %-44s %10.2f s\n", "one capture alone", alone.WallSeconds);
  std::printf("  %-44s %10.2f s    %.3f x one capture, target <= 1.10 x\n", "the whole collection",
              run.WallSeconds, ratio);
  std::printf("  %-44s %10zu of %zu (exit %d)\n", "reports complete, lines as the single one",
              complete, sites, WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1);
  std::printf("  %-44s %10.2f ms   target > 100 ms\n", "shortest command-byte gap, any logger",
              shortestGap);
  std::printf("  %-44s %10.3f cores target < 1\n", "quorvane-cli's CPU time / wall time", cores);
  std::printf("  %-44s %10.1f MB    target < 256 MB\n", "quorvane-cli's peak resident memory",
              peak);
  std::printf("  %-44s %10.3f cores\n", "ser2net's CPU time / wall time (all servers)",
              serverCpu / run.WallSeconds);
  std::printf("  %-44s %10.3f cores\n", "logger-sim's CPU time / wall time",
              simCpu / run.WallSeconds);
  std::printf("  %s\n", met ? "met" : "MISSED");
  return met ? 0 : 3;
}

// quorvane-cli --collect with sites that call in: real callers (socat bridging a TCP client
// connection to a logger-sim's pseudo-terminal, its registration line written first) mixed with
// sites behind ser2net; callers late, twice, never, from a wrong address, with a wrong id, a
// byte a second, and a flood of connections that never speak. Each site ends as it would alone
// and nothing a caller says before it is identified reaches a report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/device_server.h"
#include "tests/support/program_test.h"
#include "tests/support/sim_log.h"

namespace {

using e2e::Child;
using e2e::Contains;
using e2e::Finished;

constexpr std::size_t kAllStages = loggersim::kStageCount - 1;

class CallIn : public e2e::ProgramTest {
 protected:
  void SetUp() override {
    e2e::ProgramTest::SetUp();
    // The caller's side: the registration line, then the logger's line as it is.
    WriteScript("call.sh",
                "#!/bin/sh\n"
                "printf '%s\\r\\n' \"$1\"\n"
                "exec socat STDIO \"$2\",raw,echo=0,b9600\n");
    WriteScript("slow.sh",
                "#!/bin/sh\n"
                "for c in $(printf '%s' \"$1\" | sed 's/./& /g'); do printf %s \"$c\"; sleep 1; "
                "done\n"
                "printf '\\r\\n'\n"
                "exec socat STDIO \"$2\",raw,echo=0,b9600\n");
    WriteScript("hang_up.sh",
                "#!/bin/sh\n"
                "printf '%s\\r\\n' \"$1\"\n"
                "sleep 1\n");
  }

  void WriteScript(const std::string& name, const std::string& text) {
    const std::string path = Scratch / name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0755);
  }

  std::string StartLogger(const std::string& name) {
    Loggers.push_back(
        std::make_unique<Child>(std::vector<std::string>{LOGGER_SIM_PATH, "--fast", "--quiet"},
                                Scratch / ("sim-" + name), Environment()));
    return Loggers.back()->FirstLine();
  }

  // A router that dials `port` from `from`, sends `id` by `script` and bridges `pty`.
  void Call(unsigned port, const std::string& script, const std::string& id, const std::string& pty,
            const std::string& from = "127.0.0.1") {
    const std::string to = "TCP:127.0.0.1:" + std::to_string(port) + ",bind=" + from;
    if (script.empty()) {
      Callers.push_back(std::make_unique<Child>(
          std::vector<std::string>{"/usr/bin/socat", to, pty + ",raw,echo=0,b9600"},
          Scratch / ("caller-" + std::to_string(Callers.size())), Environment()));
      return;
    }
    Callers.push_back(std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/socat", to,
                                 "EXEC:" + Scratch / script + " " + id + " " + pty},
        Scratch / ("caller-" + std::to_string(Callers.size())), Environment()));
  }

  std::string Report(const std::string& name) const {
    return e2e::ReadWholeFile(Scratch / ("reports/" + name + ".txt"));
  }

  std::vector<std::unique_ptr<Child>> Loggers;
  std::vector<std::unique_ptr<Child>> Callers;
};

// The table's row of `site`.
std::string RowOf(const std::string& table, const std::string& site) {
  const std::size_t at = table.find("\n" + site + " ");
  if (at == std::string::npos) return {};
  return table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

std::string Expected() {
  return e2e::ExpectedReplyLines({}, kAllStages) + e2e::ExpectedAuditSection();
}

TEST_F(CallIn, CallersMixedWithCalledOutSitesEachEndAsAlone) {
  std::vector<std::string> served;
  for (const char* name : {"o1", "o2", "o3", "o4"}) served.push_back(StartLogger(name));
  const e2e::FleetServer server(Scratch.Folder().string(), served);
  const unsigned alone = e2e::FreeTcpPort(), shared = e2e::FreeTcpPort(), late = e2e::FreeTcpPort(),
                 never = e2e::FreeTcpPort();
  const auto listen = [](unsigned port) { return "listen://:" + std::to_string(port); };
  std::ofstream(Scratch / "sites.csv", std::ios::binary)
      << "site,port,id,from\n"
      << "o1," << server.Rfc2217(0) << ",,\n"
      << "o2," << server.Raw(1) << ",,\n"
      << "o3," << server.Rfc2217(2) << ",,\n"
      << "o4," << server.Raw(3) << ",,\n"
      << "alone," << listen(alone) << ",,\n"
      << "east," << listen(shared) << ",rtu-east,127.0.0.1\n"
      << "west," << listen(shared) << ",rtu-west,\n"
      << "twice," << listen(shared) << ",rtu-twice,\n"
      << "slow," << listen(shared) << ",s7,\n"
      << "guarded," << listen(shared) << ",rtu-guarded,127.0.0.1/32\n"
      << "late,listen://127.0.0.1:" << late << ",,\n"
      << "never," << listen(never) << ",,\n";
  const std::string east = StartLogger("east"), west = StartLogger("west"),
                    twice = StartLogger("twice"), slow = StartLogger("slow"),
                    guarded = StartLogger("guarded"), lone = StartLogger("alone"),
                    lateSim = StartLogger("late");
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports",
             "--call-window", "50s"},
            Scratch / "collect", Environment());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Hundreds of connections that never speak, held open the whole time.
  std::vector<std::unique_ptr<e2e::HeldConnection>> flood;
  for (int i = 0; i < 300; ++i) flood.push_back(std::make_unique<e2e::HeldConnection>(shared));
  Call(alone, "", "", lone);
  Call(shared, "call.sh", "rtu-east", east);
  Call(shared, "call.sh", "rtu-nobody", west);                   // no site's id
  Call(shared, "call.sh", "rtu-guarded", guarded, "127.0.0.2");  // not from its addresses
  Call(shared, "hang_up.sh", "rtu-twice", twice);  // ends before the capture is complete
  Call(shared, "slow.sh", "s7", slow);             // its id a byte a second
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Call(shared, "call.sh", "rtu-west", west);
  Call(shared, "call.sh", "rtu-twice", twice);
  Call(shared, "call.sh", "rtu-guarded", guarded);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  Call(late, "", "", lateSim);
  const Finished done = cli.Wait(std::chrono::seconds(120));
  flood.clear();
  EXPECT_EQ(done.ExitStatus, 4) << done.Err;
  for (const char* site :
       {"o1", "o2", "o3", "o4", "alone", "east", "west", "twice", "slow", "guarded", "late"}) {
    SCOPED_TRACE(site);
    const std::string report = Report(site);
    EXPECT_TRUE(Contains(report, Expected())) << done.Out;
    EXPECT_FALSE(Contains(report, "rtu-")) << "a caller's line is its router's";
  }
  EXPECT_TRUE(Contains(RowOf(done.Out, "never"), "did not call")) << done.Out;
  EXPECT_TRUE(Contains(done.Err, "its id rtu-nobody is no site's")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "from 127.0.0.2: it called as the site guarded")) << done.Err;
  EXPECT_TRUE(Contains(done.Err, "it sent no id line within 10 s")) << done.Err;
  EXPECT_TRUE(Contains(RowOf(done.Out, "twice"), "complete")) << done.Out;
  EXPECT_TRUE(Contains(RowOf(done.Out, "twice"), "  2  ")) << "its second call: " << done.Out;
}

TEST_F(CallIn, APortThatIsTakenRefusesTheCollectionBeforeAnything) {
  const unsigned port = e2e::FreeTcpPort();
  Child holder({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr", "STDIO"},
               Scratch / "holder", Environment());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(Scratch / "sites.csv", std::ios::binary)
      << "site,port\nNorth,listen://127.0.0.1:" << port << "\n";
  Child cli({QUORVANE_CLI_PATH, "--collect", Scratch / "sites.csv", "--into", Scratch / "reports"},
            Scratch / "collect", Environment());
  const Finished done = cli.Wait(std::chrono::seconds(30));
  EXPECT_EQ(done.ExitStatus, 1);
  EXPECT_TRUE(Contains(done.Err, "the port is taken")) << done.Err;
  struct stat seen {};
  EXPECT_NE(stat((Scratch / "reports").c_str(), &seen), 0) << "nothing made, nothing captured";
}

}  // namespace

// Files, names and links as a new user meets them: a record named like the report, a record
// that cannot be written, a disk that fills, names that hold control characters, no home
// folder, a COM link that logger-sim left behind, and mappings of the user's own links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/program_test.h"
#include "tests/support/pty_pair.h"

namespace {

namespace fs = std::filesystem;
using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;

// The user nobody, for what root may do anyway (write into a read-only folder).
constexpr uid_t kNobody = 65534;

class FilesNamesLinks : public e2e::ProgramTest {
 protected:
  Finished Cli(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}, uid_t user = 0) {
    std::vector<std::string> words = {QUORVANE_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = Environment();
    env.insert(env.end(), environment.begin(), environment.end());
    return Child(words, Scratch / "cli", env, user).Wait(std::chrono::seconds(60));
  }

  std::string Ports() const { return Scratch / "config/quorvane/ports"; }
};

// No message may carry a raw control character to the terminal.
bool HoldsRawControl(const std::string& text) {
  for (const unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

TEST_F(FilesNamesLinks, RecordThatIsTheReportIsRefusedBeforeAnythingIsWritten) {
  const std::string report = Scratch / "r.txt";
  const std::string earlier = "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n";
  std::ofstream(report, std::ios::binary) << earlier;
  fs::create_directory(Scratch / "sub");
  fs::create_hard_link(report, Scratch / "hard.txt");
  fs::create_symlink(report, Scratch / "soft.txt");
  for (const std::string& record : {Scratch / "./r.txt", Scratch / "sub/../r.txt",
                                    Scratch / "hard.txt", Scratch / "soft.txt"}) {
    for (const char* device : {"/dev/null", "/nonexistent/tty"}) {
      const Finished done = Cli({"-d", device, "-o", report, "--json", record});
      EXPECT_EQ(done.ExitStatus, 1) << record << ": " << done.Err;
      EXPECT_NE(done.Err.find("needs a file of its own"), std::string::npos) << done.Err;
      EXPECT_EQ(done.Out, "");
      EXPECT_EQ(ReadWholeFile(report), earlier) << "the report was touched through " << record;
    }
  }
  // A report that does not exist yet: the same place by its canonical path.
  const std::string fresh = Scratch / "new.txt";
  const Finished done = Cli({"-d", "/dev/null", "-o", fresh, "--json", Scratch / "sub/../new.txt"});
  EXPECT_EQ(done.ExitStatus, 1) << done.Err;
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(FilesNamesLinks, RecordThatCannotBeWrittenIsRefusedBeforeTheCapture) {
  fs::create_directory(Scratch / "folder");
  fs::create_directory(Scratch / "locked");
  fs::permissions(Scratch / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(Scratch.Folder(), fs::perms::all);
  struct Case {
    std::string Record;
    const char* Reason;
  };
  for (const Case& c : {Case{Scratch / "folder", "a folder, not a file"},
                        Case{Scratch / "missing/record.json", "its folder does not exist"},
                        Case{Scratch / "locked/record.json", "Permission denied"}}) {
    Child sim = StartSim();
    const std::string device = sim.FirstLine();
    const auto start = std::chrono::steady_clock::now();
    // As nobody: root would be let into the read-only folder.
    const uid_t user = geteuid() == 0 ? kNobody : 0;
    const Finished done = Cli({"-d", device, "-o", ReportPath, "--json", c.Record}, {}, user);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
        << "no capture runs first";
    EXPECT_EQ(done.ExitStatus, 2) << c.Record << ": " << done.Err;
    EXPECT_NE(done.Err.find(c.Reason), std::string::npos) << done.Err;
    EXPECT_EQ(done.Out.find("Done."), std::string::npos);
    EXPECT_FALSE(fs::exists(ReportPath)) << "nothing is written";
    EXPECT_EQ(SimLog().find("\tcommand\t"), std::string::npos) << "nothing was sent";
  }
}

// The file system fills in the middle of a capture (here the file-size limit, which fails
// writes as a full disk does): the report ends with the last whole line.
TEST_F(FilesNamesLinks, ReportThatCannotBeWrittenWholeEndsWithTheLastWholeLine) {
  const std::string earlier = "an earlier block\r\n";
  for (const std::size_t limit : {std::size_t{300}, std::size_t{7777}}) {
    std::ofstream(ReportPath, std::ios::binary | std::ios::trunc) << earlier;
    Child sim = StartSim();
    const std::string device = sim.FirstLine();
    const Finished done = Child({"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), "--",
                                 QUORVANE_CLI_PATH, "-d", device, "-o", ReportPath},
                                Scratch / "cli", Environment())
                              .Wait();
    EXPECT_EQ(done.ExitStatus, 2) << done.Err;
    EXPECT_NE(done.Err.find("Could not write the report file."), std::string::npos) << done.Err;
    EXPECT_NE(done.Err.find("taken back"), std::string::npos) << done.Err;
    const std::string report = ReadWholeFile(ReportPath);
    ASSERT_GE(report.size(), earlier.size() + 2);
    EXPECT_EQ(report.substr(0, earlier.size()), earlier);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n") << "the report ends inside a line";
    EXPECT_LE(report.size(), limit);
    // What is there is what the logger sent, line by line.
    const std::string expected = e2e::ExpectedReplyLines(loggersim::Scenario{}, 6);
    const std::size_t header = report.find("\r\n", earlier.size() + 2) + 2;
    if (header < report.size()) {
      EXPECT_EQ(report.substr(header), expected.substr(0, report.size() - header));
    }
  }
}

// -o through a link: followed, for the user named it, unless another user planted it in a
// folder that everyone may write (as /tmp): the report's error, and not a byte where it leads.
TEST_F(FilesNamesLinks, AReportLinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (!e2e::CanActAsAnotherUser()) GTEST_SKIP() << "needs root, to act as the user nobody";
  fs::permissions(Scratch.Folder(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path shared = Scratch.Folder() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string secret = Scratch / "secret.txt";
  std::ofstream(secret, std::ios::binary) << "root's own\n";
  ASSERT_TRUE(e2e::AsNobody(
      [&] { return symlink(secret.c_str(), (shared / "planted.txt").c_str()) == 0; }));
  const Finished planted = Cli({"-d", "/nonexistent/tty", "-o", (shared / "planted.txt").string()});
  EXPECT_EQ(planted.ExitStatus, 2) << planted.Err;
  EXPECT_NE(planted.Err.find("Could not open the report file."), std::string::npos) << planted.Err;
  EXPECT_NE(planted.Err.find("another user's"), std::string::npos) << planted.Err;
  EXPECT_EQ(ReadWholeFile(secret), "root's own\n");
  // Root's own link there is the user's choice.
  fs::create_symlink(secret, shared / "mine.txt");
  const Finished mine = Cli({"-d", "/nonexistent/tty", "-o", (shared / "mine.txt").string()});
  EXPECT_EQ(mine.ExitStatus, 3) << "the port, not the report: " << mine.Err;
  EXPECT_EQ(ReadWholeFile(secret).rfind("root's own\n\r\nLogger Diagnostic Data ", 0), 0u);
}

TEST_F(FilesNamesLinks, NamesWithControlCharactersAreQuotedInEveryMessage) {
  const std::string name = "a\x1b[31mb\nc.txt";
  // The whole path is quoted; its end shows how.
  const std::string quoted = "/a'$'\\033''[31mb'$'\\n''c.txt'";
  const std::string report = Scratch / name;
  std::ofstream(report, std::ios::binary)
      << "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY \x9b"
         "2J\r\n";
  const Finished summary = Cli({"--read", report});
  EXPECT_EQ(summary.ExitStatus, 0) << summary.Err;
  EXPECT_NE(summary.Out.find(quoted), std::string::npos) << summary.Out;
  EXPECT_FALSE(HoldsRawControl(summary.Out)) << summary.Out;

  // U+009B is a control sequence introducer on some terminals: escaped in JSON.
  const Finished json = Cli({"--read", report, "--json"});
  EXPECT_NE(json.Out.find("READY \\u009b2J"), std::string::npos) << json.Out;
  EXPECT_EQ(json.Out.find("\xC2\x9B"), std::string::npos);

  const std::string folderName = Scratch / ("dir\x1b]0;owned\x07" + std::string(".txt"));
  fs::create_directory(folderName);
  const std::vector<std::vector<std::string>> failing = {
      {"--read", Scratch / ("missing\x1b[2J.txt")},
      {"-d", "/dev/null", "-o", folderName},
      {"-d", "/dev/pts/\x1b[2J", "-o", Scratch / "plain.txt"},
      {"-d", "/dev/null", "-o", Scratch / "plain.txt", "--json", Scratch / ("no\x1b[1m/r.json")}};
  for (const auto& arguments : failing) {
    const Finished done = Cli(arguments);
    EXPECT_NE(done.ExitStatus, 0);
    EXPECT_FALSE(HoldsRawControl(done.Err)) << done.Err;
    EXPECT_NE(done.Err.find("$'\\033'"), std::string::npos) << done.Err;
  }
}

TEST_F(FilesNamesLinks, WithoutAHomeNoFolderIsMadeAtTheRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a program as nobody, who has no home";
  // nobody's home in the password database is /nonexistent: there is no home at all.
  const std::vector<std::string> noHome = {"XDG_CONFIG_HOME=", "HOME="};
  Child sim({LOGGER_SIM_PATH, "--com", "3"}, Scratch / "sim", noHome, kNobody);
  const Finished simDone = sim.Wait(std::chrono::seconds(10));
  EXPECT_NE(simDone.ExitStatus, 0);
  EXPECT_NE(simDone.Err.find("no home folder"), std::string::npos) << simDone.Err;
  const Finished map =
      Child({QUORVANE_CLI_PATH, "--map", "3", "/dev/null"}, Scratch / "map", noHome, kNobody)
          .Wait();
  EXPECT_NE(map.ExitStatus, 0);
  const Finished unmap =
      Child({QUORVANE_CLI_PATH, "--unmap", "3"}, Scratch / "unmap", noHome, kNobody).Wait();
  EXPECT_NE(unmap.Err.find("no home folder"), std::string::npos) << unmap.Err;
  // The report in a folder of nobody's own: a device would be refused before the port.
  ASSERT_EQ(chmod(Scratch.Folder().c_str(), 0755), 0);
  const std::string own = Scratch / "nobodys";
  fs::create_directory(own);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  const Finished port =
      Child({QUORVANE_CLI_PATH, "-p", "3", "-o", own + "/r.txt"}, Scratch / "port", noHome, kNobody)
          .Wait();
  EXPECT_EQ(port.ExitStatus, 3);
  EXPECT_NE(port.Err.find("no ports folder"), std::string::npos) << port.Err;
  EXPECT_FALSE(fs::exists("/.config/quorvane")) << "a ports folder at the root";
  EXPECT_FALSE(fs::exists("/nonexistent"));
}

// logger-sim killed outright leaves its link; whoever gets its terminal next is never reached
// through it, the error says what the link is, and a new logger-sim takes the number over.
TEST_F(FilesNamesLinks, LinkOfAKilledLoggerSimLeadsNowhere) {
  Child sim({LOGGER_SIM_PATH, "--com", "5", "--quiet"}, Scratch / "sim", Environment());
  const std::string device = sim.FirstLine();
  const std::string link = Ports() + "/com5";
  ASSERT_TRUE(fs::is_symlink(link));
  sim.Signal(SIGKILL);
  sim.Wait();
  ASSERT_TRUE(fs::is_symlink(link)) << "SIGKILL leaves the link";

  // Another program's terminal, most likely with the same number (the lowest free one).
  PtyPair shell;
  ASSERT_GE(shell.Master, 0);
  const Finished done = Cli({"-p", "5", "-o", ReportPath});
  EXPECT_EQ(done.ExitStatus, 3) << done.Err;
  EXPECT_NE(done.Err.find("left behind by a logger-sim that has ended"), std::string::npos)
      << done.Err;
  EXPECT_NE(done.Err.find("quorvane-cli --unmap 5"), std::string::npos) << done.Err;
  EXPECT_EQ(shell.Receive(1, std::chrono::milliseconds(300)), "")
      << "the logger's commands went into " << shell.SlavePath << " (the simulator had " << device
      << ")";

  Child again({LOGGER_SIM_PATH, "--com", "5", "--quiet"}, Scratch / "again", Environment());
  const std::string newDevice = again.FirstLine();
  EXPECT_EQ(fs::canonical(link), newDevice) << "the new logger-sim took the number over";
  again.Signal(SIGTERM);
  again.Wait();
  EXPECT_FALSE(fs::exists(link) || fs::is_symlink(link));
}

TEST_F(FilesNamesLinks, MapKeepsTheUsersOwnLinkAndListShowsWhatThePortsFolderHolds) {
  PtyPair adapter;
  ASSERT_GE(adapter.Master, 0);
  // A user's stable name for the device, as a udev rule makes one.
  const std::string stable = Scratch / "logger";
  fs::create_symlink(adapter.SlavePath, stable);
  const Finished map = Cli({"--map", "16", stable});
  EXPECT_EQ(map.ExitStatus, 0) << map.Err;
  EXPECT_EQ(fs::read_symlink(Ports() + "/com16"), stable) << "the name the user gave is kept";

  fs::create_directory(Ports() + "/com5");
  std::ofstream(Ports() + "/com6") << "not a link";
  fs::create_symlink("/nonexistent/tty", Ports() + "/com7");
  const Finished list = Cli({"--list-ports"});
  EXPECT_EQ(list.ExitStatus, 0) << list.Err;
  EXPECT_NE(list.Out.find("COM16\t" + adapter.SlavePath), std::string::npos) << list.Out;
  for (const char* com : {"COM5\t", "COM6\t", "COM7\t"}) {
    EXPECT_EQ(list.Out.find(com), std::string::npos) << com << " listed as a port: " << list.Out;
  }
  EXPECT_NE(list.Err.find("com5 is a folder, not a link"), std::string::npos) << list.Err;
  EXPECT_NE(list.Err.find("com6 is a file, not a link"), std::string::npos) << list.Err;
  EXPECT_NE(list.Err.find("com7 (-> /nonexistent/tty) leads nowhere"), std::string::npos)
      << list.Err;
}

}  // namespace

// The folders a collection writes in, as another user on the same machine would meet them:
// who may change a folder, what the program makes, the links another user may plant on the
// way, and the files a killed run left behind. Rows that need a file of another user's are
// run as root (which may give a name to nobody) and skipped otherwise.
#include "platform/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/report_file.h"
#include "report_data/text_output.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

mode_t ModeOf(const std::string& path) {
  struct stat facts {};
  lstat(path.c_str(), &facts);
  return facts.st_mode & 07777;
}

// Gives `path` (not what a link leads to) to nobody; false when only root could.
bool GiveToNobody(const std::string& path) {
  return geteuid() == 0 && lchown(path.c_str(), kNobody, kNobody) == 0;
}

// The umask for one test, as a service may run with it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : Before(umask(mask)) {}
  ~ScopedUmask() { umask(Before); }

 private:
  mode_t Before;
};

struct OwnershipCase {
  const char* Name;
  mode_t Mode;
  bool Nobodys;
  const char* Refusal;  // what the reason says; nullptr: the folder is fine
};

class WhoMayChange : public testing::TestWithParam<OwnershipCase> {
 protected:
  ScratchFolder Scratch{"held"};
};

TEST_P(WhoMayChange, OnlyAFolderOfTheUsersThatNobodyElseMayWritePasses) {
  const OwnershipCase& row = GetParam();
  const std::string path = Scratch / "reports";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chmod(path.c_str(), row.Mode), 0);
  if (row.Nobodys && !GiveToNobody(path)) GTEST_SKIP() << "only root can give a folder to nobody";
  FolderHandle folder;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open(path, folder, reason)) << reason;
  EXPECT_EQ(folder.OnlyTheUserMayChange(reason), row.Refusal == nullptr) << reason;
  if (row.Refusal != nullptr) {
    EXPECT_EQ(reason.rfind(path, 0), 0u) << "the reason names the folder: " << reason;
    EXPECT_TRUE(Contains(reason, row.Refusal)) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhoMayChange,
    testing::Values(OwnershipCase{"TheUsersOwn", 0755, false, nullptr},
                    OwnershipCase{"ClosedToAll", 0700, false, nullptr},
                    OwnershipCase{"ItsGroupMayWrite", 0775, false, "its group"},
                    OwnershipCase{"EveryoneMayWrite", 0757, false, "everyone"},
                    OwnershipCase{"StickyAndOpenToAll", 01777, false, "everyone"},
                    OwnershipCase{"AnotherUsers", 0755, true, "belongs to another user"},
                    OwnershipCase{"AnotherUsersClosedToThem", 0555, true,
                                  "belongs to another user"}),
    [](const testing::TestParamInfo<OwnershipCase>& row) { return row.param.Name; });

TEST(HeldFolders, RootsFoldersCountAsTheUsersOwn) {
  struct stat top {};
  ASSERT_EQ(stat("/", &top), 0);
  if (top.st_uid != 0 || (top.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    GTEST_SKIP() << "/ is not root's alone here";
  }
  FolderHandle root;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open("/", root, reason)) << reason;
  EXPECT_TRUE(root.OnlyTheUserMayChange(reason)) << reason;
}

// What the program makes passes the check the next time, whatever the umask (a service's may
// be 0).
TEST(HeldFolders, FoldersTheProgramMakesAreClosedToOthers) {
  const ScratchFolder scratch("held");
  const ScopedUmask open(0);
  FolderHandle made;
  std::string reason;
  ASSERT_TRUE(FolderHandle::OpenOrMake(scratch / "a/b/c", made, reason)) << reason;
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    EXPECT_EQ(ModeOf(scratch / folder), 0755u) << folder;
  }
  EXPECT_TRUE(made.OnlyTheUserMayChange(reason)) << reason;
  EXPECT_EQ(made.Path(), scratch / "a/b/c");
  FolderHandle below;
  ASSERT_TRUE(made.Subfolder("site", below, reason)) << reason;
  EXPECT_EQ(ModeOf(scratch / "a/b/c/site"), 0755u);
  EXPECT_TRUE(below.OnlyTheUserMayChange(reason)) << reason;
  // An existing folder is entered as it is.
  FolderHandle again;
  ASSERT_TRUE(FolderHandle::OpenOrMake(scratch / "a/b/../b/c/", again, reason)) << reason;
  EXPECT_EQ(again.RealPath(), made.RealPath());
}

struct LinkCase {
  const char* Name;
  mode_t FolderMode;
  bool FolderNobodys;
  bool LinkNobodys;
  bool Followed;
};

// The kernel's protected_symlinks rule, which the program applies itself (the machine may
// have it off): only in a sticky folder that everyone may write is a link refused, when it is
// neither the user's nor the folder owner's.
class PlantedLinks : public testing::TestWithParam<LinkCase> {
 protected:
  PlantedLinks() {
    fs::create_directory(Target);
    std::ofstream(Target / "report.txt", std::ios::binary) << kEarlier;
    fs::create_directory(Shared);
    fs::permissions(Shared, static_cast<fs::perms>(GetParam().FolderMode));
  }

  // A link at `name` in the shared folder to the target, owned as the row says; false when
  // the row cannot be set up by this user.
  bool Plant(const std::string& name, const fs::path& to) {
    const LinkCase& row = GetParam();
    fs::create_symlink(to, Shared / name);
    if (row.LinkNobodys && !GiveToNobody(Shared / name)) return false;
    return !row.FolderNobodys || GiveToNobody(Shared.string());
  }

  ScratchFolder Scratch{"links"};
  fs::path Target = Scratch.Folder() / "root-only";
  fs::path Shared = Scratch.Folder() / "shared";
  const std::string kEarlier = "earlier\r\n";
};

TEST_P(PlantedLinks, ALinkIsFollowedUnlessAnotherUserPlantedItInASharedFolder) {
  const LinkCase& row = GetParam();
  if (!Plant("view", Target) || !Plant("report.txt", Target / "report.txt")) {
    GTEST_SKIP() << "only root can give a link to nobody";
  }
  FolderHandle shared;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open(Shared.string(), shared, reason)) << reason;
  EXPECT_EQ(shared.IsPlantedLink("view"), !row.Followed);
  EXPECT_FALSE(shared.IsPlantedLink("nothing there"));

  FolderHandle folder;
  EXPECT_EQ(FolderHandle::OpenOrMake((Shared / "view/pages").string(), folder, reason),
            row.Followed)
      << reason;
  EXPECT_EQ(fs::exists(Target / "pages"), row.Followed);
  if (!row.Followed) {
    EXPECT_TRUE(Contains(reason, (Shared / "view").string())) << "names the link: " << reason;
    EXPECT_TRUE(Contains(reason, "another user's")) << reason;
  }

  // A single capture's report named through the link.
  ReportFile report;
  EXPECT_EQ(report.Open((Shared / "report.txt").string()), row.Followed) << report.Failure();
  if (row.Followed) {
    EXPECT_TRUE(report.WriteLine("new"));
  }
  report.Close();
  EXPECT_EQ(ReadWholeFile((Target / "report.txt").string()),
            kEarlier + (row.Followed ? "new\r\n" : ""));

  // The metrics and a collection's documents, below the link and at a link of their own name.
  for (const char* name : {"view/q.prom", "q.prom"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "q.prom" && !Plant("q.prom", Target / "q.prom")) return;
    FileOutput out;
    const bool opened =
        out.OpenReplacingOnlyAFile((Shared / name).string(), FileOutput::OutputFolder::Any, reason);
    const bool followed = row.Followed && std::string(name) != "q.prom";
    EXPECT_EQ(opened, followed) << reason;
    if (opened) {
      out.Write("metrics");
      EXPECT_TRUE(out.Commit(reason)) << reason;
    } else {
      EXPECT_TRUE(Contains(reason, row.Followed ? "name the file itself" : "another user's"))
          << reason;
    }
    EXPECT_EQ(fs::exists(Target / "q.prom"), row.Followed) << "only through the folder's link";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedLinks,
    testing::Values(LinkCase{"TheUsersOwnInASharedFolder", 01777, false, false, true},
                    LinkCase{"AnotherUsersInASharedFolder", 01777, false, true, false},
                    LinkCase{"AnotherUsersInTheirOwnSharedFolder", 01777, true, true, true},
                    LinkCase{"AnotherUsersWhereNobodyElseMayWrite", 01755, false, true, true},
                    // Without the sticky bit anyone may swap any name there: the rule, as the
                    // kernel's, has nothing to go by.
                    LinkCase{"AnotherUsersWithoutTheStickyBit", 0777, false, true, true}),
    [](const testing::TestParamInfo<LinkCase>& row) { return row.param.Name; });

// The metrics and a collection's documents replace what is at their name by a rename: anything
// but a regular file there (a folder, a FIFO, a socket, a device, a link) is refused before the
// new file is made, and stays as it was.
TEST(HeldFolders, AnOutputReplacesNothingButARegularFile) {
  const ScratchFolder scratch("kinds");
  const fs::path folder = scratch.Folder();
  std::ofstream(folder / "kept.txt", std::ios::binary) << "kept";
  fs::create_directory(folder / "folder");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
  fs::create_symlink(folder / "kept.txt", folder / "link");
  fs::create_symlink(folder / "nothing there", folder / "dangling");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const bool device = mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Row {
    const char* Name;
    const char* Why;
  };
  std::vector<Row> rows = {{"folder", "a folder, not a file"},
                           {"fifo", "not a regular file"},
                           {"socket", "not a regular file"},
                           {"link", "a symbolic link: name the file itself"},
                           {"dangling", "a symbolic link: name the file itself"}};
  if (device) rows.push_back({"null", "not a regular file"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const fs::path at = folder / row.Name;
    const fs::file_type kind = fs::symlink_status(at).type();
    std::string reason;
    FileOutput out;
    EXPECT_FALSE(out.OpenReplacingOnlyAFile(at.string(), FileOutput::OutputFolder::Any, reason));
    EXPECT_TRUE(Contains(reason, row.Why)) << reason;
    EXPECT_FALSE(out.Commit(reason));
    EXPECT_EQ(fs::symlink_status(at).type(), kind);
  }
  close(listener);
  EXPECT_EQ(ReadWholeFile((folder / "kept.txt").string()), "kept");
  // A regular file is replaced: writable by the user alone even under a umask of 0.
  const mode_t umaskBefore = umask(0);
  std::string reason;
  const bool written = WriteFileWhole((folder / "kept.txt").string(),
                                      [](TextOutput& out) { out.Write("new"); }, reason);
  umask(umaskBefore);
  ASSERT_TRUE(written) << reason;
  EXPECT_EQ(ReadWholeFile((folder / "kept.txt").string()), "new");
  struct stat facts {};
  ASSERT_EQ(lstat((folder / "kept.txt").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0644u);
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
}

// What a killed run left behind (its hidden new file) goes when the program writes the same
// name again: only that, and only once no writer can be at work on it.
TEST(HeldFolders, LeftOversOfAKilledRunAreRemovedAndNothingElse) {
  const ScratchFolder scratch("leftovers");
  const fs::path folder = scratch.Folder();
  const auto make = [&](const std::string& name, bool old) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << "half a page";
    if (old) {
      const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * 3600, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return path;
  };
  const std::string leftOver = ".page.html.0123456789abcdef.partial";
  make(leftOver, true);
  const std::vector<std::string> kept = {
      ".page.html.fedcba9876543210.partial",   // young: a writer may be at work on it
      ".other.html.0123456789abcdef.partial",  // another name's
      ".page.html.0123456789ABCDEF.partial",   // not a name the program gives
      ".page.html.0123456789abcde.partial", "page.html.0123456789abcdef.partial"};
  make(kept[0], false);
  for (std::size_t i = 1; i < kept.size(); ++i) make(kept[i], true);
  // Held by a writer, however old.
  const std::string held = make(".page.html.3333333333333333.partial", true);
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  // A link and a FIFO at such names are neither followed nor removed.
  const std::string secret = make("secret", true);
  fs::create_symlink(secret, folder / ".page.html.1111111111111111.partial");
  ASSERT_EQ(mkfifo((folder / ".page.html.2222222222222222.partial").c_str(), 0644), 0);
  const timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * 3600, 0}};
  utimensat(AT_FDCWD, (folder / ".page.html.2222222222222222.partial").c_str(), old,
            AT_SYMLINK_NOFOLLOW);
  // Another user's, in a folder the user shares with them.
  const std::string theirs = make(".page.html.4444444444444444.partial", true);
  const bool nobodys = GiveToNobody(theirs);

  FolderHandle at;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open(folder.string(), at, reason)) << reason;
  ASSERT_TRUE(WriteFileWhole(
      at, "page.html", [](TextOutput& out) { out.Write("the page"); }, reason))
      << reason;
  close(holder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / leftOver))) << "the leftover is gone";
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << name;
  }
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::is_symlink(folder / ".page.html.1111111111111111.partial"));
  EXPECT_EQ(ReadWholeFile(secret), "half a page");
  EXPECT_TRUE(fs::is_fifo(folder / ".page.html.2222222222222222.partial"));
  if (nobodys) {
    EXPECT_TRUE(fs::exists(theirs)) << "another user's";
  }
  EXPECT_EQ(ReadWholeFile((folder / "page.html").string()), "the page");
}

}  // namespace

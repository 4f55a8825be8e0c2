// The window's views in the browser: after a capture with --view, and of reports looked at
// with --view-report; where each page goes, what is opened, and the boxes when it cannot be.
#include "app/window_views.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "capture/messages.h"
#include "mainform/tform1.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/recording_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_stop_request.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;

// Runs the window program in-process through RunWindowProgram, with a scripted fake logger on the
// line and a recording backend, then checks the boxes, events and opened documents that were
// recorded. Pages are reached by two routes: a capture with --view, and --view-report with files
// given as arguments or picked in the dialog. The record builds up from run to run and also holds
// the dialogs' answers, so a test that runs the program again calls ResetRecorded first and sets
// the answer anew. The first tests need none of this and check the option and naming functions
// alone.
TEST(WindowViews, TheOptionsAreFoundAsTheWindowFindsItsOwn) {
  EXPECT_TRUE(AsksForViewAfterCapture("-p3 --view"));
  EXPECT_TRUE(AsksForViewAfterCapture("--view -p3"));
  EXPECT_FALSE(AsksForViewAfterCapture("-p3"));
  EXPECT_FALSE(AsksForViewAfterCapture("-view"));
  EXPECT_TRUE(AsksForReportView({"--view-report"}));
  EXPECT_TRUE(AsksForReportView({"--view-report", "a.txt"}));
  EXPECT_FALSE(AsksForReportView({"-p3", "--view-report"})) << "only as the first argument";
  EXPECT_FALSE(AsksForReportView({}));
}

// Only the last extension is replaced, so "logger.v2.txt" keeps its ".v2", and a name without an
// extension gains one. A report already named .html maps to itself; the caller has to notice that,
// or the page would overwrite the report.
TEST(WindowViews, TheViewBesideAReportTakesTheReportsNameWithHtml) {
  EXPECT_EQ(ViewBesideReport("/data/site 4/report.txt"), "/data/site 4/report.html");
  EXPECT_EQ(ViewBesideReport("/data/report"), "/data/report.html");
  EXPECT_EQ(ViewBesideReport("/data/logger.v2.txt"), "/data/logger.v2.html");
  EXPECT_EQ(ViewBesideReport("/data/report.html"), "/data/report.html");
}

// A cached view's name stands for the report's full path alone, in safe names: two reports
// never share a view, one report named two ways has one.
TEST(WindowViews, ACachedViewIsNamedSafelyAndOnePerFile) {
  // The first element is the folder below the cache. In the rest, a byte that is not plain becomes
  // '_' and two hex digits: '/' gives _2F, '<' gives _3C, the newline gives _0A.
  const std::vector<std::string> hostile = CachedViewName("/a/<b>\n'x'.txt");
  EXPECT_EQ(hostile, (std::vector<std::string>{"views", "_2Fa_2F_3Cb_3E_0A_27x_27.txt.html"}));
  EXPECT_NE(CachedViewName("/a/report.txt"), CachedViewName("/b/report.txt"));
  // The path is normalised before it is escaped, so "/a/./report.txt" and "/a/report.txt" come to
  // the same name.
  EXPECT_EQ(CachedViewName("/a/report.txt"), CachedViewName("/a/./report.txt"));
  // Were '_' left as it is, a file really named "x_2Fy.txt" would get the same view as "x/y.txt".
  EXPECT_NE(CachedViewName("/a/x_y.txt"), CachedViewName("/a/x/y.txt")) << "'_' is escaped too";
  EXPECT_NE(CachedViewName("/a/x y.txt"), CachedViewName("/a/x_y.txt"));
  // The slash becomes the 3 characters "_2F", so 703 characters have to be spread over names of at
  // most 200: 200 + 200 + 200 + 103, four parts after "views". One name that long would exceed the
  // 255 bytes Linux file systems commonly allow.
  const std::vector<std::string> deep = CachedViewName("/" + std::string(700, 'r'));
  ASSERT_EQ(deep.size(), 1u + 4u) << "cut into names of at most 200 characters";
  // 205 is the 200 of a full part plus the 5 of ".html".
  for (const std::string& part : deep) EXPECT_LE(part.size(), 205u);
  std::string joined;
  for (std::size_t part = 1; part < deep.size(); ++part) joined += deep[part];
  EXPECT_EQ(joined, "_2F" + std::string(700, 'r') + ".html");
}

// Joins a fake logger on one serial device to a scratch folder that holds the reports, the
// configuration and the cache, so a run does not touch the real user's files. A test sets the
// answers in Recorded(), calls Start or StartViewer, and reads the result from Recorded() and the
// folder.
class WindowView : public testing::Test {
 protected:
  WindowView() {
    ResetRecorded();
    Application->SetTitle(kApplicationTitle);
    Devices.Add("/dev/ttyS0", Wire);
    Logger.ListenOn(Devices.Settings["/dev/ttyS0"]);
    // This is what the save dialog answers. ResetRecorded drops it, and without an answer the
    // dialog counts as cancelled.
    Recorded().SaveAnswer = Report;
  }

  // The window as started with this argument text.
  void Start(const std::string& argumentText) { RunWindowProgram(argumentText); }
  // Takes the list by value because the program's name and the option are put in front of it,
  // making it look like a full argument vector.
  void StartViewer(std::vector<std::string> files) {
    files.insert(files.begin(), {"quorvane", "--view-report"});
    RunWindowProgram("--view-report", files);
  }

  std::vector<std::string> CachedFiles() const {
    std::vector<std::string> names;
    // Iterating a folder that does not exist would throw; no cache yet simply means no files.
    if (!fs::exists(Cache)) return names;
    for (const auto& entry : fs::directory_iterator(Cache)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // This refers to the live record, so its contents change with the next run or reset; copy what
  // must outlast one.
  const std::vector<std::string>& Opened() const { return Recorded().OpenedDocuments; }

  // Members are built in this order, and later ones use earlier ones: Wire needs Time, Logger
  // needs Wire and Devices, and the environment and paths need Scratch. Reordering them would use
  // objects before they exist.
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
  FakeLogger Logger{Wire, Devices.Settings["/dev/ttyS0"]};
  ScratchFolder Scratch{"window-view"};
  ScopedEnvironment ConfigHome{"XDG_CONFIG_HOME", Scratch / "config"};
  ScopedEnvironment CacheHome{"XDG_CACHE_HOME", Scratch / "cache"};
  const std::string Report = Scratch / "report.txt";
  // Fixed to the fixture's own cache base. A test that points XDG_CACHE_HOME elsewhere has to
  // build its expected path itself.
  const fs::path Cache = Scratch.Folder() / "cache/quorvane";
};

TEST_F(WindowView, AfterTheDoneBoxTheViewBesideTheReportOpens) {
  Start("-p1 --view");
  ASSERT_EQ(Recorded().Boxes.size(), 1u);
  EXPECT_EQ(Recorded().Boxes[0].Text, kDoneMessage);
  ASSERT_EQ(Opened(), std::vector<std::string>{Scratch / "report.html"});
  const std::vector<std::string>& events = Recorded().Events;
  // The search for "open-document" starts at the box, so an opening before it does not count. With
  // no box at all, the search starts at the end and the check fails.
  const auto box = std::find(events.begin(), events.end(), "box");
  EXPECT_NE(std::find(box, events.end(), "open-document"), events.end()) << "after the box";
  const std::string page = ReadWholeFile(Opened().front());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("report.txt"), std::string::npos) << "the report's name in its view";
  EXPECT_TRUE(CachedFiles().empty());
}

// The box is an error box here, yet the report file exists and its view is opened just as after a
// good capture.
TEST_F(WindowView, AFailedCaptureIsShownToo) {
  Logger.AnswersAt.clear();  // the logger says nothing
  Start("--view -p1");
  ASSERT_EQ(Recorded().Boxes.size(), 1u);
  EXPECT_EQ(Recorded().Boxes[0].Flags, MB_ICONERROR | MB_OK);
  EXPECT_EQ(Opened(), std::vector<std::string>{Scratch / "report.html"});
}

TEST_F(WindowView, WithoutTheOptionOrAReportNothingOpens) {
  Start("-p1");
  EXPECT_TRUE(Opened().empty()) << "no --view";
  EXPECT_FALSE(fs::exists(Scratch / "report.html"));

  ResetRecorded();
  Start("-p1 --view");  // the dialog is cancelled
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(Recorded().Boxes.empty());

  ResetRecorded();
  // A folder with the report's name makes opening the report for writing fail. The one box is for
  // that failure, and no view follows.
  fs::create_directory(Scratch / "folder.txt");
  Recorded().SaveAnswer = Scratch / "folder.txt";
  Start("-p1 --view");
  EXPECT_TRUE(Opened().empty()) << "the report could not be opened";
  EXPECT_EQ(Recorded().Boxes.size(), 1u);
}

// A report named .html would be its own view; a folder that takes no new file gives none.
TEST_F(WindowView, TheViewGoesToTheCacheWhenItCannotGoBesideTheReport) {
  Recorded().SaveAnswer = Scratch / "report.html";
  Start("-p1 --view");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(fs::path(Opened().front()).parent_path(), Cache / "views");
  EXPECT_EQ(ReadWholeFile(Scratch / "report.html").rfind("\r\nLogger Diagnostic Data ", 0), 0u)
      << "the report is still the report";
  // The mask keeps just the group and other bits; none may be set, since the cached pages show the
  // user's reports.
  const auto mode = fs::status(Cache).permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  // A folder where the view would go.
  ResetRecorded();
  fs::create_directory(Scratch / "second.html");
  Recorded().SaveAnswer = Scratch / "second.txt";
  Start("-p1 --view");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(fs::path(Opened().front()).parent_path(), Cache / "views");
  EXPECT_TRUE(fs::is_empty(Scratch / "second.html"));

  // A page of the user's own with the view's name is left as it is; a view of ours is renewed.
  ResetRecorded();
  // The page begins with the same doctype as a generated view, so that line alone must not be
  // enough to take a page for one of the program's own.
  const std::string own = "<!DOCTYPE html><title>my notes on the site</title>\n";
  std::ofstream(Scratch / "third.html") << own;
  Recorded().SaveAnswer = Scratch / "third.txt";
  Start("-p1 --view");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(fs::path(Opened().front()).parent_path(), Cache / "views");
  EXPECT_EQ(ReadWholeFile(Scratch / "third.html"), own);

  ResetRecorded();
  Recorded().SaveAnswer = Scratch / "fourth.txt";
  Start("-p1 --view");
  const std::string first = ReadWholeFile(Scratch / "fourth.html");
  // There is no reset in between, so the same save answer serves again and Opened() holds both
  // openings. The first page was read before this run because the second capture renews it in
  // place.
  Start("-p1 --view");
  EXPECT_EQ(Opened(), (std::vector<std::string>{Scratch / "fourth.html", Scratch / "fourth.html"}));
  EXPECT_NE(ReadWholeFile(Scratch / "fourth.html"), first) << "the view of both captures";
}

// Box 0 is the capture's own message and box 1 tells of the browser. The page stays on disk, so
// the user can still open it by the name in the box.
TEST_F(WindowView, NoBrowserIsSaidInABoxThatNamesThePage) {
  Recorded().DocumentsOpen = false;
  Start("-p1 --view");
  ASSERT_EQ(Recorded().Boxes.size(), 2u);
  EXPECT_NE(Recorded().Boxes[1].Text.find("report.html"), std::string::npos);
  EXPECT_NE(Recorded().Boxes[1].Text.find("no program could be started"), std::string::npos);
  EXPECT_TRUE(fs::exists(Scratch / "report.html"));
}

TEST_F(WindowView, ACacheThatOthersMayWriteIsNotUsed) {
  fs::create_directories(Cache);
  // The mode is set after creation because the umask cuts the mode a new folder gets.
  fs::permissions(Cache, fs::perms::all);
  ::chmod(Cache.c_str(), 0777);
  // No capture has run, so the report does not exist either. That the single box speaks of the
  // folder shows the cache is checked before a missing report is complained of.
  StartViewer({Report});
  ASSERT_EQ(Recorded().Boxes.size(), 1u);
  EXPECT_NE(Recorded().Boxes[0].Text.find("not a folder of this user's alone"), std::string::npos)
      << Recorded().Boxes[0].Text;
  EXPECT_TRUE(Opened().empty());
}

TEST_F(WindowView, AReportIsViewedFromTheCache) {
  Start("-p1");
  ResetRecorded();
  StartViewer({Report});
  ASSERT_EQ(Opened().size(), 1u) << (Recorded().Boxes.empty() ? "" : Recorded().Boxes[0].Text);
  fs::path page = Cache;
  // CachedViewName returns path parts, not a path, so they are appended one by one below the cache
  // folder.
  for (const std::string& part : CachedViewName(Report)) page /= part;
  EXPECT_EQ(Opened().front(), page.string());
  EXPECT_TRUE(Recorded().Boxes.empty());
  EXPECT_FALSE(fs::exists(Scratch / "report.html")) << "nothing beside the report";
}

TEST_F(WindowView, WhatIsNoReportOrCannotBeReadGetsABox) {
  std::ofstream(Scratch / "notes.txt") << "just notes\r\n";
  for (const auto& [file, says] : {std::pair{Scratch / "notes.txt", "is no report"},
                                   std::pair{Scratch / "missing.txt", "Cannot read"}}) {
    ResetRecorded();
    StartViewer({file});
    ASSERT_EQ(Recorded().Boxes.size(), 1u) << file;
    EXPECT_NE(Recorded().Boxes[0].Text.find(says), std::string::npos) << Recorded().Boxes[0].Text;
    EXPECT_EQ(Recorded().Boxes[0].Flags, MB_ICONERROR | MB_OK);
    EXPECT_TRUE(Opened().empty());
  }
  // A folder without a report: its overview, which lists what was passed over.
  fs::create_directory(Scratch / "reports");
  fs::copy_file(Scratch / "notes.txt", Scratch / "reports/notes.txt");
  ResetRecorded();
  // A folder is treated differently from a single file: the same notes.txt that gave a box above
  // is now just listed in a page.
  StartViewer({Scratch / "reports"});
  EXPECT_TRUE(Recorded().Boxes.empty());
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_NE(ReadWholeFile(Opened().front()).find("notes.txt"), std::string::npos);
}

TEST_F(WindowView, TheDialogAsksWhenNoFileIsGivenAndSeveralGiveTheOverview) {
  Start("-p1");
  fs::copy_file(Report, Scratch / "second.txt");
  ResetRecorded();
  // The reset left no answer for the open dialog. The exact event list also proves that cancelling
  // brings no box.
  StartViewer({});  // cancelled
  EXPECT_EQ(Recorded().Events, (std::vector<std::string>{"initialize", "open-dialog"}));
  EXPECT_TRUE(Opened().empty());

  ResetRecorded();
  Recorded().OpenAnswer = {Report, Scratch / "second.txt"};
  StartViewer({});
  ASSERT_EQ(Opened().size(), 1u) << (Recorded().Boxes.empty() ? "" : Recorded().Boxes[0].Text);
  EXPECT_EQ(fs::path(Opened().front()).filename(), "index.html");
  EXPECT_EQ(fs::path(Opened().front()).parent_path(), Cache / "overview");
  const std::string index = ReadWholeFile(Opened().front());
  EXPECT_NE(index.find("second.txt"), std::string::npos);
  // Two reports and index.html make 3, so a page missing or a stray file left in the folder would
  // both be caught.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(Opened().front()).parent_path()),
                          fs::directory_iterator()),
            3)
      << "the index and a page for each report";
}

// Another user who may write the cache's base folder made the program's folder in it a link
// to a folder of the user's (here root's): the view is not written through it.
TEST_F(WindowView, ACacheFolderReachedThroughALinkIsRefused) {
  Start("-p1");
  const fs::path shared = Scratch.Folder() / "shared";
  const fs::path roots = Scratch.Folder() / "roots";
  fs::create_directories(shared);
  fs::create_directories(roots);
  ::chmod(shared.c_str(), 01777);
  fs::create_symlink(roots, shared / "quorvane");
  if (geteuid() == 0) {
    // lchown changes the link itself, where chown would follow it to the target. Only root can
    // give a link away; for other users the link stays their own and must be refused all the same.
    ASSERT_EQ(::lchown((shared / "quorvane").c_str(), 65534, 65534), 0);
  }
  ScopedEnvironment base{"XDG_CACHE_HOME", shared.string()};
  ResetRecorded();
  StartViewer({Report});
  ASSERT_EQ(Recorded().Boxes.size(), 1u);
  EXPECT_NE(Recorded().Boxes[0].Text.find((shared / "quorvane").string() + " is a symbolic link"),
            std::string::npos)
      << Recorded().Boxes[0].Text;
  EXPECT_TRUE(fs::is_empty(roots));
  EXPECT_TRUE(Opened().empty());
}

// The browser is handed where the page lies, not a path through links.
TEST_F(WindowView, TheBrowserIsGivenThePagesRealPath) {
  Start("-p1");
  fs::create_directories(Scratch / "real-cache");
  // Here the link is the cache base that the user chose, which is accepted. In the test before,
  // the link was the program's own folder inside the base, which is refused.
  fs::create_symlink(Scratch / "real-cache", Scratch / "cache-link");
  ScopedEnvironment base{"XDG_CACHE_HOME", Scratch / "cache-link"};
  ResetRecorded();
  StartViewer({Report});
  ASSERT_EQ(Opened().size(), 1u);
  fs::path page = Scratch.Folder() / "real-cache/quorvane";
  for (const std::string& part : CachedViewName(Report)) page /= part;
  EXPECT_EQ(Opened().front(), page.string());
}

// A FIFO without a writer, a device that never ends: a box at once, nothing waited on.
TEST_F(WindowView, WhatIsNoFileIsRefusedWithoutWaitingOnIt) {
  Start("-p1");
  // A blocking open of a FIFO for reading waits until a writer comes, and reading /dev/zero never
  // reaches an end, so the kind of file must be known before its contents are read.
  const std::string fifo = Scratch / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [file, says] : {std::pair{fifo, "a FIFO (named pipe), not a report file"},
                                   std::pair{std::string("/dev/zero"), "a device"}}) {
    ResetRecorded();
    StartViewer({file});
    ASSERT_EQ(Recorded().Boxes.size(), 1u) << file;
    EXPECT_NE(Recorded().Boxes[0].Text.find(says), std::string::npos) << Recorded().Boxes[0].Text;
    EXPECT_TRUE(Opened().empty());
  }
  // Among reports, in the overview: passed over and named.
  ResetRecorded();
  StartViewer({Report, fifo});
  ASSERT_EQ(Opened().size(), 1u);
  const std::string index = ReadWholeFile(Opened().front());
  EXPECT_NE(index.find("fifo.txt"), std::string::npos);
  EXPECT_NE(index.find("a FIFO (named pipe)"), std::string::npos);
}

// A link planted at the view's name beside the report is never written through.
TEST_F(WindowView, ALinkWhereTheViewWouldGoSendsTheViewToTheCache) {
  std::ofstream(Scratch / "secret") << "root's own\n";
  // Opening report.html for writing in the ordinary way would follow this link and overwrite
  // "secret". The checks below want both the target and the link unchanged.
  fs::create_symlink(Scratch / "secret", Scratch / "report.html");
  Start("-p1 --view");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(fs::path(Opened().front()).parent_path(), Cache / "views");
  EXPECT_EQ(ReadWholeFile(Scratch / "secret"), "root's own\n");
  EXPECT_TRUE(fs::is_symlink(Scratch / "report.html"));
}

// Asked to stop (SIGTERM), the viewer shows no box and opens nothing: it ends.
TEST_F(WindowView, AStopRequestEndsTheViewerWithoutABox) {
  Start("-p1");
  ResetRecorded();
  ScopedStopRequest stop;
  stop.Request(SIGTERM);
  // Without the stop request this run would give a "Cannot read" box and the next would open a
  // page, so each silence below has something to suppress.
  StartViewer({Scratch / "missing.txt"});
  StartViewer({Report});
  EXPECT_TRUE(Recorded().Boxes.empty());
  EXPECT_TRUE(Opened().empty());
}

// In a folder the user may write, another user's page (of ours, but not the user's to write)
// is not replaced behind that user's back: the view goes to the cache.
TEST_F(WindowView, AnotherUsersPageBesideTheReportIsLeftToThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the window as nobody beside root's page";
  Start("-p1 --view");
  const std::string theirs = ReadWholeFile(Scratch / "report.html");
  ASSERT_FALSE(theirs.empty());
  ::chmod(Scratch.Folder().c_str(), 0777);
  ::chmod(Report.c_str(), 0666);
  // Folder, report and cache base are all open to nobody, which leaves the ownership of root's
  // page as the reason for going to the cache.
  fs::create_directories(Scratch / "nobody-cache");
  ::chmod((Scratch / "nobody-cache").c_str(), 0777);
  ScopedEnvironment base{"XDG_CACHE_HOME", Scratch / "nobody-cache"};
  ResetRecorded();
  Recorded().SaveAnswer = Report;
  // Giving up root cannot be undone, so it happens in a child process, which inherits the record
  // as just reset.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    Start("-p1 --view");
    const bool cached = Opened().size() == 1 && fs::path(Opened().front()).parent_path() ==
                                                    Scratch / "nobody-cache/quorvane/views";
    if (!cached) {
      for (const auto& box : Recorded().Boxes) std::fprintf(stderr, "box: %s\n", box.Text.c_str());
      for (const auto& page : Opened()) std::fprintf(stderr, "opened: %s\n", page.c_str());
    }
    // _exit skips the fixture's destructors and the test framework's own ending, which belong to
    // the parent. Failed checks in the child would not reach the parent either, so the exit code
    // carries the result: 10 for rights not given up, 11 for a view in the wrong place.
    _exit(cached ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the view went to nobody's cache";
  EXPECT_EQ(ReadWholeFile(Scratch / "report.html"), theirs) << "root's page is root's";
}

}  // namespace

#include "app/window_views.h"

#include <filesystem>
#include <fstream>

#include "app/cli_commands.h"
#include "mainform/tform1.h"
#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/user_folders.h"
#include "report_data/overview/overview.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "report_data/view/sha256.h"
#include "report_data/view/view_page.h"
#include "text/byte_text.h"
#include "text/quoted_name.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestCachedStem = 60;

void ShowProblem(const std::string& text) {
  Application->MessageBox(text, Application->Title(), MB_ICONERROR | MB_OK);
}

// The full path, so that the same report named two ways has one view.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const fs::path full = fs::weakly_canonical(fs::absolute(PathFromUtf8(path), error), error);
  return error ? path : Utf8OfPath(full);
}

std::string ShortHash(const std::string& text) {
  const auto digest = Sha256(text);
  return HexOf(std::string_view(reinterpret_cast<const char*>(digest.data()), 4));
}

// The name's safe characters as they are, any other as '_'.
std::string SafeStem(const std::string& name) {
  std::string stem;
  for (const char c : name) {
    stem += IsSafeInAName(c) ? c : '_';
    if (stem.size() == kLongestCachedStem) break;
  }
  return stem.empty() ? "report" : stem;
}

// A page that a view of Quorvane's wrote, and may be written again. The view beside a report
// replaces no other file of the user's that happens to have its name.
bool IsOwnPageOrNothing(const std::string& page) {
  std::error_code error;
  const fs::path path = PathFromUtf8(page);
  if (!fs::exists(fs::symlink_status(path, error))) return true;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
  std::ifstream in(path, std::ios::binary);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find(kViewGeneratorMark) != std::string::npos;
}

bool CacheFolder(std::string& folder) {
  std::string reason;
  if (UserCacheFolder(folder, reason)) return true;
  ShowProblem("There is no folder to write the view into: " + reason + ".");
  return false;
}

void OpenInBrowser(const std::string& page) {
  if (Application->OpenDocument(page)) return;
  ShowProblem("The view is written to " + QuotedName(page) +
              ", but no program could be started to show it.");
}

// The view of one report written at `page`; false with the problem in words (a file that is
// no report, cannot be read, a page that cannot be written).
bool WriteViewOf(const std::string& report, const std::string& page, std::string& problem) {
  std::string reason;
  switch (CheckForReport(report, reason)) {
    case ReportCheck::Report:
      break;
    case ReportCheck::NoReport:
      problem = QuotedName(report) + " is no report: there is no block header in it.";
      return false;
    case ReportCheck::Unreadable:
      problem = "Cannot read " + QuotedName(report) + ": " + reason;
      return false;
  }
  switch (WriteViewOfReport(report, page, ViewSettings{report, 1}, reason)) {
    case ViewWriting::Written:
      return true;
    case ViewWriting::ReportUnreadable:
      // The reason names the report.
      problem = "Cannot read " + reason;
      return false;
    case ViewWriting::PageUnwritable:
      break;
  }
  problem = "Cannot write the view " + QuotedName(page) + ": " + reason;
  return false;
}

// The view in the cache; false (after the box) when it cannot be written.
bool WriteCachedView(const std::string& report, std::string& page) {
  std::string folder;
  if (!CacheFolder(folder)) return false;
  page = Utf8OfPath(PathFromUtf8(folder) / PathFromUtf8(CachedViewName(report)));
  std::string problem;
  if (WriteViewOf(report, page, problem)) return true;
  ShowProblem(problem);
  return false;
}

// Collects what reading several reports has to say, for a box should nothing come of it.
class CollectedMessages final : public ReadMessages {
 public:
  void Problem(const std::string& message) override {
    if (!Text.empty()) Text += '\n';
    Text += message;
  }
  std::string Text;
};

void ShowOverview(const std::vector<std::string>& paths) {
  std::string cache;
  if (!CacheFolder(cache)) return;
  std::string everything;
  for (const std::string& path : paths) everything += FullPath(path) + '\n';
  const fs::path folder = PathFromUtf8(cache) / ("overview-" + ShortHash(everything));
  const std::string index = Utf8OfPath(folder / "index.html");
  std::error_code ignored;
  // An index left from an earlier look must not stand in for one that failed now.
  fs::remove(PathFromUtf8(index), ignored);
  CliOptions options;
  options.Action = CliAction::Read;
  options.ReadPaths = paths;
  options.Format = ReadFormat::Nothing;
  options.ViewPath = Utf8OfPath(folder);
  CollectedMessages messages;
  RunReadOfMany(options, messages);
  if (!IsRegularFile(index)) {
    ShowProblem("The overview could not be written:\n\n" + messages.Text);
    return;
  }
  OpenInBrowser(index);
}

}  // namespace

bool AsksForViewAfterCapture(const std::string& argumentText) {
  return argumentText.find("--view") != std::string::npos;
}

bool AsksForReportView(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments.front() == "--view-report";
}

std::string ViewBesideReport(const std::string& report) {
  return Utf8OfPath(fs::path(PathFromUtf8(report)).replace_extension(".html"));
}

std::string CachedViewName(const std::string& report) {
  const std::string stem = Utf8OfPath(PathFromUtf8(report).stem());
  return SafeStem(stem) + "-" + ShortHash(FullPath(report)) + ".html";
}

void ShowViewAfterCapture(const std::string& report) {
  std::string page = ViewBesideReport(report);
  std::string reason;
  std::string problem;
  const bool besideIt =
      !SameFile(page, report) && IsOwnPageOrNothing(page) && CanWriteFileAt(page, reason);
  if (besideIt && WriteViewOf(report, page, problem)) {
    OpenInBrowser(page);
    return;
  }
  if (WriteCachedView(report, page)) OpenInBrowser(page);
}

void ShowReportViews(std::vector<std::string> paths) {
  if (paths.empty()) {
    TOpenDialog dialog({"Choose diagnostic data to view.", Form1Description().SaveDialog.Filter});
    if (!dialog.Execute()) return;
    paths = dialog.Files();
  }
  if (paths.size() > 1 || IsFolder(paths.front())) {
    ShowOverview(paths);
    return;
  }
  std::string page;
  if (WriteCachedView(paths.front(), page)) OpenInBrowser(page);
}

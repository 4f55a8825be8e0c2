#include "app/window_views.h"

#include <filesystem>

#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/stop_request.h"
#include "platform/user_folders.h"
#include "ports/resolved_device.h"
#include "report_data/overview/overview.h"
#include "report_data/report_reader.h"
#include "report_data/report_reading.h"
#include "report_data/report_view.h"
#include "report_data/view/view_page.h"
#include "text/quoted_name.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

// A cached name's parts: well within every system's 255 bytes.
constexpr std::size_t kLongestCachedPart = 200;
constexpr const char* kIndexName = "index.html";
// The reports are text files, as the save dialog makes them; any other file may be one too.
constexpr const char* kOpenDialogFilter = "Diagnostic data (*.txt)|*.txt|All Files (*.*)|*.*";

void ShowProblem(const std::string& text) {
  // Whoever asked the program to stop is not waiting for a box.
  if (StopRequested()) return;
  Application->MessageBox(text, Application->Title(), MB_ICONERROR | MB_OK);
}

// The full path, so that the same report named two ways has one view.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const fs::path full = fs::weakly_canonical(fs::absolute(PathFromUtf8(path), error), error);
  return error ? path : Utf8OfPath(full);
}

// The folders below `cache` that `parts` name but for the last, each made the user's own; the
// innermost in `folder`. False with the reason.
bool OwnFoldersFor(const FolderHandle& cache, const std::vector<std::string>& parts,
                   FolderHandle& folder, std::string& reason) {
  FolderHandle at;
  const FolderHandle* above = &cache;
  for (std::size_t part = 0; part + 1 < parts.size(); ++part) {
    if (!above->OwnFolder(parts[part], at, reason)) return false;
    folder = std::move(at);
    above = &folder;
  }
  return true;
}

bool CacheFolder(FolderHandle& folder) {
  std::string reason;
  if (UserCacheFolder(folder, reason)) return true;
  ShowProblem("There is no folder to write the view into: " + reason + ".");
  return false;
}

// The browser is handed where the page lies, not a path through links that could lead
// elsewhere by the time it opens it.
void OpenInBrowser(const FolderHandle& folder, const std::string& name) {
  if (StopRequested()) return;
  const std::string page = Utf8OfPath(PathFromUtf8(folder.RealPath()) / PathFromUtf8(name));
  if (Application->OpenDocument(page)) return;
  ShowProblem("The view is written to " + QuotedName(page) +
              ", but no program could be started to show it.");
}

// The view of one report written as `name` into `folder`; false with the problem in words (a
// file that is no report, cannot be read, a page that cannot be written).
bool WriteViewOf(const std::string& report, const FolderHandle& folder, const std::string& name,
                 const std::string& capturedThrough, std::string& problem) {
  std::string reason;
  switch (CheckForReport(report, reason)) {
    case ReportCheck::Report:
      break;
    case ReportCheck::NoReport:
      // A FIFO, a device: never opened to wait for what might come.
      problem = reason.empty()
                    ? QuotedName(report) + " is no report: there is no block header in it."
                    : "Cannot read " + QuotedName(report) + ": " + reason + ".";
      return false;
    case ReportCheck::Unreadable:
      problem = "Cannot read " + QuotedName(report) + ": " + reason;
      return false;
  }
  switch (
      WriteViewOfReport(report, folder, name, ViewSettings{report, 1, capturedThrough}, reason)) {
    case ViewWriting::Written:
      return true;
    case ViewWriting::ReportUnreadable:
      // The reason names the report.
      problem = "Cannot read " + reason;
      return false;
    case ViewWriting::PageUnwritable:
      break;
  }
  problem = "Cannot write the view " + QuotedName(folder.PathOf(name)) + ": " + reason;
  return false;
}

// The view in the cache, opened in the browser; a box when it cannot be written.
void ShowCachedView(const std::string& report, const std::string& capturedThrough) {
  FolderHandle cache;
  if (!CacheFolder(cache)) return;
  const std::vector<std::string> parts = CachedViewName(report);
  FolderHandle folder;
  std::string problem;
  if (!OwnFoldersFor(cache, parts, folder, problem)) {
    ShowProblem("The view could not be written: " + problem);
    return;
  }
  if (WriteViewOf(report, folder, parts.back(), capturedThrough, problem)) {
    OpenInBrowser(folder, parts.back());
  } else {
    ShowProblem(problem);
  }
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
  FolderHandle cache;
  if (!CacheFolder(cache)) return;
  // One folder for the overview of whatever was asked last: it is the program's own, so the
  // pages of reports not asked for this time are removed from it.
  FolderHandle folder;
  std::string reason;
  if (!cache.OwnFolder("overview", folder, reason)) {
    ShowProblem("The overview could not be written:\n\n" + reason);
    return;
  }
  // An index left from an earlier look must not stand in for one that failed now.
  if (folder.KindOf(kIndexName) == NameKind::File && IsOwnPageOrNothing(folder, kIndexName)) {
    folder.Remove(kIndexName, reason);
  }
  ManyReportsRequest request;
  request.Paths = paths;
  request.Format = ReadFormat::Nothing;
  // The window waits on nothing: a FIFO named is passed over.
  request.NamedStreams = false;
  CollectedMessages messages;
  ReadManyReports(request, nullptr, messages, &folder);
  if (folder.KindOf(kIndexName) != NameKind::File) {
    ShowProblem("The overview could not be written:\n\n" + messages.Text);
    return;
  }
  OpenInBrowser(folder, kIndexName);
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

std::vector<std::string> CachedNameParts(const std::string& folder, const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  for (const char c : text) {
    if (c != '_' && IsSafeInAName(c)) {
      safe.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      safe.append({'_', kHex[byte >> 4], kHex[byte & 0xF]});
    }
  }
  std::vector<std::string> parts = {folder};
  for (std::size_t at = 0; at < safe.size() || at == 0; at += kLongestCachedPart) {
    parts.push_back(safe.substr(at, kLongestCachedPart));
  }
  return parts;
}

std::vector<std::string> CachedViewName(const std::string& report) {
  std::vector<std::string> parts = CachedNameParts("views", FullPath(report));
  parts.back() += ".html";
  return parts;
}

void ShowViewAfterCapture(const std::string& report, const ResolvedDevice& device) {
  const std::string through = device.IsDeviceServer() ? device.Text : std::string();
  if (StopRequested()) return;
  FolderHandle beside;
  std::string name;
  std::string reason;
  std::string problem;
  // Beside the report only where the page replaces nothing but a page of ours that the user
  // could write in place: not the report itself, no file of the user's or of anybody else's.
  const bool besideIt =
      FolderHandle::OpenHolderOf(ViewBesideReport(report), beside, name, reason) &&
      !SameFile(beside.PathOf(name), report) && IsOwnPageOrNothing(beside, name) &&
      (beside.KindOf(name) == NameKind::Nothing || beside.UserMayWrite(name));
  if (besideIt && WriteViewOf(report, beside, name, through, problem)) {
    OpenInBrowser(beside, name);
    return;
  }
  ShowCachedView(report, through);
}

void ShowReportViews(std::vector<std::string> paths) {
  if (paths.empty()) {
    TOpenDialog dialog({"Choose diagnostic data to view.", kOpenDialogFilter});
    if (!dialog.Execute()) return;
    paths = dialog.Files();
  }
  if (StopRequested()) return;
  if (paths.size() > 1 || IsFolder(paths.front())) {
    ShowOverview(paths);
    return;
  }
  ShowCachedView(paths.front(), {});
}

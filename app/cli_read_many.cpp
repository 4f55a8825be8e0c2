// quorvane-cli --read of several reports and folders: the reports found, one after another, each
// read as it streams, into the data of all of them (JSON, JSON Lines, CSV, a line each) and,
// with --html, a folder with a page for each report and the overview of them all.
//
// The overview's folder is the program's own: before anything is written, every name it will
// write there is checked, and a file that is a report being read, or anything there that is
// no page of the program's, stops the command. Pages of reports no longer read are removed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/report_input.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "report_data/overview/overview.h"
#include "report_data/report_export.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "report_data/text_output.h"
#include "report_data/view/view_page.h"
#include "text/quoted_name.h"

namespace {

constexpr const char* kIndexName = "index.html";

// A file to read: its name as named (the data's "file"), as the overview shows it (below the
// folder named, '/' between the names), where a walk found it, and its page's name.
struct Named {
  std::string Path;
  std::string Shown;
  std::optional<FolderEntry> Found;
  std::string Page;
};

// '/' between the names on every system, so that the overview is the same on each.
std::string Slashed(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

// A name without its folder, for the overview's title.
std::string LastName(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPageName(const std::string& name) {
  return name.rfind("report-", 0) == 0 && name.size() > 12 &&
         name.compare(name.size() - 5, 5, ".html") == 0;
}

class ManyReports {
 public:
  ManyReports(const CliOptions& options, StreamOutput& out, ReadMessages& messages,
              const FolderHandle* pages, bool namedStreams)
      : Options(options),
        Out(out),
        OnTerminal(out),
        Data(ShowsDataOnATerminal(options) ? static_cast<TextOutput&>(OnTerminal) : out),
        Messages(messages),
        Pages(pages),
        NamedStreams(namedStreams) {}

  // The files the named paths lead to; what is no file is noted as passed over.
  void Find() {
    for (const std::string& path : Options.ReadPaths) {
      if (path == "-" || !IsFolder(path)) {
        Files.push_back({path, Slashed(path), std::nullopt, {}});
        continue;
      }
      for (FolderEntry& entry : FilesBelow(path)) {
        if (entry.What == FolderEntry::Kind::File) {
          // The names move out of the entry: a deep tree's paths are long, and kept once.
          std::string found = std::move(entry.Path);
          std::string shown = std::move(entry.Relative);
          Files.push_back({std::move(found), std::move(shown), std::move(entry), {}});
        } else {
          Passed.push_back(entry);
        }
      }
    }
    if (Pages != nullptr) {
      for (Named& file : Files) file.Page = Names.For(file.Shown);
    }
  }

  // Before anything is written: no page may replace a report being read, nor a file that is
  // no page of the program's. The status to stop with, or kExitComplete.
  int CheckThePagesFolder() {
    if (Pages == nullptr) return kExitComplete;
    std::vector<std::string> written = {kIndexName};
    for (const Named& file : Files) written.push_back(file.Page);
    const std::vector<FileId> read = IdentitiesOfTheReports();
    for (const std::string& name : written) {
      const std::optional<FileId> there = Pages->IdentityOf(name);
      if (there && std::find(read.begin(), read.end(), *there) != read.end()) {
        return Messages.Refusal("the overview would replace " + QuotedName(Pages->PathOf(name)) +
                                ", which is a report being read");
      }
    }
    std::string others;
    for (const std::string& name : written) {
      if (!IsOwnPageOrNothing(*Pages, name))
        others.append(" ").append(QuotedName(Pages->PathOf(name)));
    }
    if (!others.empty()) {
      Messages.Problem(
          "the overview's folder holds files that are no pages of Quorvane's; "
          "nothing is replaced (move them away or choose another folder):" +
          others);
      return kExitReportError;
    }
    return kExitComplete;
  }

  // A status: kExitComplete, or the first problem's.
  int Read() {
    if (Options.Format == ReadFormat::Json) Document = std::make_unique<ReportsJsonDocument>(Data);
    if (Options.Format == ReadFormat::Csv) WriteCsvHeaderWithFile(Data);
    for (const FolderEntry& entry : Passed) {
      PassOver(entry.Relative, entry.Path, entry.Reason, entry.What != FolderEntry::Kind::NotAFile);
    }
    for (const Named& file : Files) {
      if (StopRequested()) return 128 + StopSignal();
      const int status = ReadOne(file);
      if (status == kExitOutputClosed) return status;
    }
    if (Document) Document->End();
    if (&Data == &OnTerminal) OnTerminal.Finish();
    if (!Out.Flush()) {
      if (Out.ReaderGone()) return kExitOutputClosed;
      Messages.Problem(std::string("cannot write the output: ") + std::strerror(Out.ErrorNumber()));
      return kExitReportError;
    }
    if (Pages != nullptr) {
      WriteOverview();
      RemovePagesOfReportsNoLongerRead();
    }
    return Status;
  }

 private:
  std::vector<FileId> IdentitiesOfTheReports() const {
    std::vector<FileId> read;
    for (const Named& file : Files) {
      const std::optional<FileId> id = file.Found         ? file.Found->Id
                                       : file.Path == "-" ? IdentityOfStandardInput()
                                                          : IdentityOf(file.Path);
      if (id) read.push_back(*id);
    }
    return read;
  }

  void PassOver(const std::string& shown, const std::string& path, const std::string& reason,
                bool unreadable) {
    if (unreadable) {
      Messages.Problem("cannot read " + QuotedName(path) + ": " + reason);
      Status = kExitReportError;
    } else {
      Messages.Problem(QuotedName(path) + ": " + reason);
    }
    Skipped.push_back({Slashed(shown), reason});
    if (Document) Document->Skipped(path, reason, !unreadable);
  }

  std::unique_ptr<ReportEvents> WriterFor(const Named& file) {
    switch (Options.Format) {
      case ReadFormat::Json:
        return Document->Report(file.Path);
      case ReadFormat::JsonLines:
        return MakeJsonLinesWriter(Data, file.Path);
      case ReadFormat::Csv:
        return MakeCsvRowsWriter(Data, file.Path);
      case ReadFormat::Nothing:
        return nullptr;
      case ReadFormat::Summary:
        break;
    }
    return MakeReportLineWriter(Data, QuotedName(file.Path));
  }

  // Opens the file once; a file that can be read twice is first looked at: a file in a folder
  // of reports that holds no block header is no report. False once it was passed over.
  bool OpenReport(const Named& file, ReportInput& input) {
    std::string reason;
    const bool regular = file.Found || (file.Path != "-" && IsRegularFile(file.Path));
    if (file.Found) {
      switch (input.Open(*file.Found, reason)) {
        case InputOpening::Opened:
          break;
        case InputOpening::NoReport:
          PassOver(file.Shown, file.Path, "no report: " + reason, false);
          return false;
        case InputOpening::Failed:
          PassOver(file.Shown, file.Path, reason, true);
          return false;
      }
    } else if (!NamedStreams && file.Path != "-") {
      if (!input.OpenRegularFile(file.Path, reason)) {
        PassOver(file.Shown, file.Path, regular ? reason : "no report: " + reason, regular);
        return false;
      }
    } else if (!input.Open(file.Path, reason)) {
      PassOver(file.Shown, file.Path, reason, true);
      return false;
    }
    if (!regular) return true;
    switch (CheckForReport(input, reason)) {
      case ReportCheck::Report:
        break;
      case ReportCheck::NoReport:
        PassOver(file.Shown, file.Path, "no report: no block header in it", false);
        return false;
      case ReportCheck::Unreadable:
        PassOver(file.Shown, file.Path, reason, true);
        return false;
    }
    if (!input.Rewind()) {
      PassOver(file.Shown, file.Path, std::strerror(errno), true);
      return false;
    }
    return true;
  }

  int ReadOne(const Named& file) {
    ReportInput input;
    if (!OpenReport(file, input)) return kExitComplete;
    const std::unique_ptr<ReportEvents> writer = WriterFor(file);
    std::unique_ptr<ReportView> view;
    if (Pages != nullptr) {
      view = std::make_unique<ReportView>(ViewSettings{file.Path, Options.DetailedCaptures});
    }
    EventTee events{writer.get(), view.get()};
    ReportReader reader(events);
    std::string reason;
    const FeedEnd fed = FeedFromInput(input, reader, reason, [&] {
      Out.Flush();
      return !Out.Failed() && !StandardOutputAbandoned() && !StopRequested();
    });
    if (fed == FeedEnd::Stopped) return StopRequested() ? 128 + StopSignal() : kExitOutputClosed;
    reader.Finish();
    if (fed == FeedEnd::ReadFailed) {
      Messages.Problem("cannot read " + QuotedName(file.Path) + ": " + reason);
      Status = kExitReportError;
    }
    if (view) WritePage(*view, file);
    return kExitComplete;
  }

  void WritePage(const ReportView& view, const Named& file) {
    std::string reason;
    if (!WriteFileWhole(
            *Pages, file.Page, [&](TextOutput& out) { view.Write(out); }, reason)) {
      Messages.Problem("cannot write the view: " + reason);
      Status = kExitReportError;
      // Its row would lead nowhere: the index names it with what was passed over.
      Skipped.push_back({file.Shown, "its page could not be written: " + reason});
      return;
    }
    Rows.push_back(RowOfReport(view.Model(), file.Shown, file.Page));
  }

  void WriteOverview() {
    OrderRows(Rows);
    std::string title;
    for (const std::string& path : Options.ReadPaths) {
      title += (title.empty() ? "" : ", ") + LastName(path);
    }
    std::string reason;
    const auto write = [&](TextOutput& index) { WriteOverviewPage(title, Rows, Skipped, index); };
    if (!WriteFileWhole(*Pages, kIndexName, write, reason)) {
      Messages.Problem("cannot write the overview: " + reason);
      Status = kExitReportError;
    }
  }

  // A page of the program's that no report read now has: from an earlier overview of reports
  // that have gone or were not named this time.
  void RemovePagesOfReportsNoLongerRead() {
    std::set<std::string> current;
    for (const Named& file : Files) current.insert(file.Page);
    std::vector<std::string> names;
    std::string reason;
    if (!Pages->Names(names, reason)) return;
    for (const std::string& name : names) {
      if (!IsPageName(name) || current.count(name) != 0) continue;
      if (Pages->KindOf(name) == NameKind::File && IsOwnPageOrNothing(*Pages, name) &&
          !Pages->Remove(name, reason)) {
        Messages.Problem("cannot remove the page of a report no longer read: " + reason);
      }
    }
  }

  const CliOptions& Options;
  StreamOutput& Out;
  TerminalSafeOutput OnTerminal;
  TextOutput& Data;  // Out, or on a terminal Out through OnTerminal
  ReadMessages& Messages;
  const FolderHandle* Pages;
  bool NamedStreams;
  std::vector<Named> Files;
  std::vector<FolderEntry> Passed;
  std::unique_ptr<ReportsJsonDocument> Document;
  std::vector<OverviewSkipped> Skipped;
  std::vector<OverviewRow> Rows;
  PageNames Names;
  int Status = kExitComplete;
};

// The overview's folder: made when missing, never a file, never inside what is read.
int PrepareViewFolder(const CliOptions& options, ReadMessages& messages, FolderHandle& folder) {
  if (IsRegularFile(options.ViewPath)) {
    return messages.Refusal("the overview of several reports is a folder: " +
                            QuotedName(options.ViewPath) + " is a file");
  }
  for (const std::string& path : options.ReadPaths) {
    if (path != "-" && IsFolder(path) && LiesWithin(options.ViewPath, path)) {
      return messages.Refusal("the overview's folder " + QuotedName(options.ViewPath) +
                              " lies in a folder being read, " + QuotedName(path));
    }
  }
  std::error_code error;
  std::filesystem::create_directories(PathFromUtf8(options.ViewPath), error);
  std::string reason;
  if (error || !FolderHandle::Open(options.ViewPath, folder, reason)) {
    messages.Problem("cannot make the folder " + QuotedName(options.ViewPath) + ": " +
                     (error ? error.message() : reason));
    return kExitReportError;
  }
  return kExitComplete;
}

}  // namespace

bool ReadsMany(const CliOptions& options) {
  return options.ReadPaths.size() > 1 ||
         (options.ReadPaths.front() != "-" && IsFolder(options.ReadPaths.front()));
}

int RunReadOfMany(const CliOptions& options) {
  StandardErrorMessages messages;
  FolderHandle pages;
  if (!options.ViewPath.empty()) {
    if (const int status = PrepareViewFolder(options, messages, pages); status != kExitComplete) {
      return status;
    }
  }
  return RunReadOfMany(options, messages, options.ViewPath.empty() ? nullptr : &pages, true);
}

int RunReadOfMany(const CliOptions& options, ReadMessages& messages, const FolderHandle* pages,
                  bool namedStreams) {
  IgnoreClosedPipes();
  UseBinaryStandardOutput();
  StreamOutput out(stdout);
  ManyReports reports(options, out, messages, pages, namedStreams);
  reports.Find();
  if (const int status = reports.CheckThePagesFolder(); status != kExitComplete) return status;
  return reports.Read();
}

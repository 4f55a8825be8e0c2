// quorvane-cli --read of several reports and folders: the reports found, one after another, each
// read as it streams, into the data of all of them (JSON, JSON Lines, CSV, a line each) and,
// with --html, a folder with a page for each report and the overview of them all.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_common.h"
#include "platform/file_places.h"
#include "platform/folder_walk.h"
#include "platform/report_input.h"
#include "platform/terminal.h"
#include "report_data/overview/overview.h"
#include "report_data/report_export.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "report_data/text_output.h"
#include "text/quoted_name.h"

namespace {

// A file to read: its name as named (the data's "file"), and as the overview shows it (below
// the folder named, '/' between the names).
struct Named {
  std::string Path;
  std::string Shown;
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

class ManyReports {
 public:
  ManyReports(const CliOptions& options, StreamOutput& out, ReadMessages& messages)
      : Options(options), Out(out), Messages(messages) {
    if (Options.Format == ReadFormat::Json) Document = std::make_unique<ReportsJsonDocument>(Out);
    if (Options.Format == ReadFormat::Csv) WriteCsvHeaderWithFile(Out);
  }

  // The files the named paths lead to; what is no file is noted as passed over.
  std::vector<Named> Find() {
    std::vector<Named> files;
    for (const std::string& path : Options.ReadPaths) {
      if (path == "-" || !IsFolder(path)) {
        files.push_back({path, Slashed(path)});
        continue;
      }
      for (const FolderEntry& entry : FilesBelow(path)) {
        if (entry.What == FolderEntry::Kind::File) {
          files.push_back({entry.Path, entry.Relative});
        } else {
          PassOver(entry.Relative, entry.Path, entry.Reason,
                   entry.What != FolderEntry::Kind::NotAFile);
        }
      }
    }
    return files;
  }

  // A status: kExitComplete, or the first problem's.
  int Read(const std::vector<Named>& files) {
    for (const Named& file : files) {
      const int status = ReadOne(file);
      if (status == kExitOutputClosed) return status;
    }
    if (Document) Document->End();
    if (!Out.Flush()) {
      if (Out.ReaderGone()) return kExitOutputClosed;
      Messages.Problem(std::string("cannot write the output: ") + std::strerror(Out.ErrorNumber()));
      return kExitReportError;
    }
    if (!Options.ViewPath.empty()) WriteOverview();
    return Status;
  }

 private:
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
        return MakeJsonLinesWriter(Out, file.Path);
      case ReadFormat::Csv:
        return MakeCsvRowsWriter(Out, file.Path);
      case ReadFormat::Nothing:
        return nullptr;
      case ReadFormat::Summary:
        break;
    }
    return MakeReportLineWriter(Out, QuotedName(file.Path));
  }

  int ReadOne(const Named& file) {
    std::string reason;
    // A file that can be read twice is first looked at: a file in a folder of reports that
    // holds no block header is no report.
    if (file.Path != "-" && IsRegularFile(file.Path)) {
      switch (CheckForReport(file.Path, reason)) {
        case ReportCheck::Report:
          break;
        case ReportCheck::NoReport:
          PassOver(file.Shown, file.Path, "no report: no block header in it", false);
          return kExitComplete;
        case ReportCheck::Unreadable:
          PassOver(file.Shown, file.Path, reason, true);
          return kExitComplete;
      }
    }
    ReportInput input;
    if (!input.Open(file.Path, reason)) {
      PassOver(file.Shown, file.Path, reason, true);
      return kExitComplete;
    }
    const std::unique_ptr<ReportEvents> writer = WriterFor(file);
    std::unique_ptr<ReportView> view;
    if (!Options.ViewPath.empty()) {
      view = std::make_unique<ReportView>(ViewSettings{file.Path, Options.DetailedCaptures});
    }
    EventTee events{writer.get(), view.get()};
    ReportReader reader(events);
    const FeedEnd fed = FeedFromInput(input, reader, reason, [&] {
      Out.Flush();
      return !Out.Failed() && !StandardOutputAbandoned();
    });
    if (fed == FeedEnd::Stopped) return kExitOutputClosed;
    reader.Finish();
    if (fed == FeedEnd::ReadFailed) {
      Messages.Problem("cannot read " + QuotedName(file.Path) + ": " + reason);
      Status = kExitReportError;
    }
    if (view) WritePage(*view, file.Shown);
    return kExitComplete;
  }

  void WritePage(const ReportView& view, const std::string& shown) {
    const std::string page = Names.For(shown);
    std::string reason;
    const std::string path = Utf8OfPath(PathFromUtf8(Options.ViewPath) / PathFromUtf8(page));
    if (!WriteFileWhole(
            path, [&](TextOutput& out) { view.Write(out); }, reason)) {
      Messages.Problem("cannot write the view: " + reason);
      Status = kExitReportError;
      return;
    }
    Rows.push_back(RowOfReport(view.Model(), shown, page));
  }

  void WriteOverview() {
    OrderRows(Rows);
    std::string title;
    for (const std::string& path : Options.ReadPaths) {
      title += (title.empty() ? "" : ", ") + LastName(path);
    }
    std::string reason;
    const std::string path = Utf8OfPath(PathFromUtf8(Options.ViewPath) / "index.html");
    const auto write = [&](TextOutput& index) { WriteOverviewPage(title, Rows, Skipped, index); };
    if (!WriteFileWhole(path, write, reason)) {
      Messages.Problem("cannot write the overview: " + reason);
      Status = kExitReportError;
    }
  }

  const CliOptions& Options;
  StreamOutput& Out;
  ReadMessages& Messages;
  std::unique_ptr<ReportsJsonDocument> Document;
  std::vector<OverviewSkipped> Skipped;
  std::vector<OverviewRow> Rows;
  PageNames Names;
  int Status = kExitComplete;
};

// The overview's folder: made when missing, never a file, never inside what is read.
int PrepareViewFolder(const CliOptions& options, ReadMessages& messages) {
  if (options.ViewPath.empty()) return kExitComplete;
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
  if (error || !IsFolder(options.ViewPath)) {
    messages.Problem("cannot make the folder " + QuotedName(options.ViewPath) + ": " +
                     error.message());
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
  return RunReadOfMany(options, messages);
}

int RunReadOfMany(const CliOptions& options, ReadMessages& messages) {
  if (const int status = PrepareViewFolder(options, messages); status != kExitComplete) {
    return status;
  }
  IgnoreClosedPipes();
  UseBinaryStandardOutput();
  StreamOutput out(stdout);
  ManyReports reports(options, out, messages);
  const std::vector<Named> files = reports.Find();
  return reports.Read(files);
}

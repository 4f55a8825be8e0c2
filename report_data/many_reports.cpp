// Many reports read one after another, each as it streams, into the data of all of them (JSON,
// JSON Lines, CSV, a line each) and, into a folder of pages, a page for each report and the
// overview of them all.
//
// The pages' folder is the program's own: before anything is written, every name it will
// write there is checked, and a file that is a report being read, or anything there that is
// no page of the program's, stops the read. Pages of reports no longer read are removed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/report_input.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "report_data/overview/overview.h"
#include "report_data/report_export.h"
#include "report_data/report_reading.h"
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

// The data of no report at all, when only the pages are wanted.
class NoOutput final : public TextOutput {
 public:
  void Write(std::string_view) override {}
  bool Flush() override { return true; }
};

class ManyReports {
 public:
  ManyReports(const ManyReportsRequest& request, StreamOutput* out, ReadMessages& messages,
              const FolderHandle* pages)
      : Request(request),
        Out(out),
        OnTerminal(out != nullptr ? static_cast<TextOutput&>(*out) : Nothing),
        Data(out == nullptr         ? static_cast<TextOutput&>(Nothing)
             : request.ForATerminal ? static_cast<TextOutput&>(OnTerminal)
                                    : *out),
        Messages(messages),
        Pages(pages) {}

  // The files the named paths lead to; what is no file is noted as passed over.
  void Find() {
    for (const std::string& path : Request.Paths) {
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
  // no page of the program's. How the read ends, or nothing to go on.
  std::optional<ManyReportsEnd> CheckThePagesFolder() {
    if (Pages == nullptr) return std::nullopt;
    std::vector<std::string> written = {kIndexName};
    for (const Named& file : Files) written.push_back(file.Page);
    const std::vector<FileId> read = IdentitiesOfTheReports();
    for (const std::string& name : written) {
      const std::optional<FileId> there = Pages->IdentityOf(name);
      if (there && std::find(read.begin(), read.end(), *there) != read.end()) {
        Messages.Refusal("the overview would replace " + QuotedName(Pages->PathOf(name)) +
                         ", which is a report being read");
        return ManyReportsEnd::Refused;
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
      return ManyReportsEnd::PagesInTheWay;
    }
    return std::nullopt;
  }

  ManyReportsEnd Read() {
    if (Request.Format == ReadFormat::Json) Document = std::make_unique<ReportsJsonDocument>(Data);
    if (Request.Format == ReadFormat::Csv) WriteCsvHeaderWithFile(Data);
    for (const FolderEntry& entry : Passed) {
      PassOver(entry.Relative, entry.Path, entry.Reason, entry.What != FolderEntry::Kind::NotAFile);
    }
    for (const Named& file : Files) {
      if (StopRequested()) return ManyReportsEnd::Stopped;
      if (const auto ended = ReadOne(file)) return *ended;
    }
    if (Document) Document->End();
    if (&Data == &OnTerminal) OnTerminal.Finish();
    if (Out != nullptr && !Out->Flush()) {
      if (Out->ReaderGone()) return ManyReportsEnd::OutputClosed;
      Messages.Problem(std::string("cannot write the output: ") +
                       std::strerror(Out->ErrorNumber()));
      return ManyReportsEnd::OutputFailed;
    }
    if (Pages != nullptr) {
      WriteOverview();
      RemovePagesOfReportsNoLongerRead();
    }
    return Outcome;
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
      Outcome = ManyReportsEnd::SomethingUnreadable;
    } else {
      Messages.Problem(QuotedName(path) + ": " + reason);
    }
    Skipped.push_back({Slashed(shown), reason});
    if (Document) Document->Skipped(path, reason, !unreadable);
  }

  std::unique_ptr<ReportEvents> WriterFor(const Named& file) {
    switch (Request.Format) {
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
    } else if (!Request.NamedStreams && file.Path != "-") {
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

  // How the whole read must end because of this report (the output's reader went, a stop), or
  // nothing to go on.
  std::optional<ManyReportsEnd> ReadOne(const Named& file) {
    ReportInput input;
    if (!OpenReport(file, input)) return std::nullopt;
    const std::unique_ptr<ReportEvents> writer = WriterFor(file);
    std::unique_ptr<ReportView> view;
    if (Pages != nullptr) {
      view = std::make_unique<ReportView>(ViewSettings{file.Path, Request.DetailedCaptures});
    }
    const ReadResult read = ReadInto(input, writer.get(), view.get(), [&] {
      if (Out != nullptr) Out->Flush();
      const bool outputGone = Out != nullptr && (Out->Failed() || StandardOutputAbandoned());
      return !outputGone && !StopRequested();
    });
    if (read.End == FeedEnd::Stopped) {
      return StopRequested() ? ManyReportsEnd::Stopped : ManyReportsEnd::OutputClosed;
    }
    if (read.End == FeedEnd::ReadFailed) {
      Messages.Problem("cannot read " + QuotedName(file.Path) + ": " + read.Reason);
      Outcome = ManyReportsEnd::SomethingUnreadable;
    }
    if (view) WritePage(*view, file);
    return std::nullopt;
  }

  void WritePage(const ReportView& view, const Named& file) {
    std::string reason;
    if (!WriteFileWhole(
            *Pages, file.Page, [&](TextOutput& out) { view.Write(out); }, reason)) {
      Messages.Problem("cannot write the view: " + reason);
      Outcome = ManyReportsEnd::SomethingUnreadable;
      // Its row would lead nowhere: the index names it with what was passed over.
      Skipped.push_back({file.Shown, "its page could not be written: " + reason});
      return;
    }
    Rows.push_back(RowOfReport(view.Model(), file.Shown, file.Page));
  }

  void WriteOverview() {
    OrderRows(Rows);
    std::string title;
    for (const std::string& path : Request.Paths) {
      title += (title.empty() ? "" : ", ") + LastName(path);
    }
    std::string reason;
    const auto write = [&](TextOutput& index) { WriteOverviewPage(title, Rows, Skipped, index); };
    if (!WriteFileWhole(*Pages, kIndexName, write, reason)) {
      Messages.Problem("cannot write the overview: " + reason);
      Outcome = ManyReportsEnd::SomethingUnreadable;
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

  const ManyReportsRequest& Request;
  StreamOutput* Out;
  NoOutput Nothing;
  TerminalSafeOutput OnTerminal;
  TextOutput& Data;  // Out, or on a terminal Out through OnTerminal; Nothing without Out
  ReadMessages& Messages;
  const FolderHandle* Pages;
  std::vector<Named> Files;
  std::vector<FolderEntry> Passed;
  std::unique_ptr<ReportsJsonDocument> Document;
  std::vector<OverviewSkipped> Skipped;
  std::vector<OverviewRow> Rows;
  PageNames Names;
  ManyReportsEnd Outcome = ManyReportsEnd::Whole;
};

}  // namespace

ManyReportsEnd ReadManyReports(const ManyReportsRequest& request, StreamOutput* out,
                               ReadMessages& messages, const FolderHandle* pages) {
  ManyReports reports(request, out, messages, pages);
  reports.Find();
  if (const auto refused = reports.CheckThePagesFolder()) return *refused;
  return reports.Read();
}

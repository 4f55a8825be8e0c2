// Many reports read one after another, each as it streams, into the data of all of them (JSON,
// JSON Lines, CSV, a line each) and, into a folder of pages, a page for each report and the
// overview of them all. When only pages are written, the reports are read on every core at
// once (platform/ordered_work.h); what each gave is taken in the order of the files, so that
// the messages, the index and the pages are the same bytes as when they are read one after
// another.
//
// The pages' folder is the program's own: before anything is written, every name it will
// write there is checked, and a file that is a report being read, or anything there that is
// no page of the program's, stops the read. Pages of reports no longer read are removed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/folder_walk.h"
#include "platform/ordered_work.h"
#include "platform/report_input.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "report_data/overview/overview.h"
#include "report_data/report_export.h"
#include "report_data/report_reading.h"
#include "report_data/report_state.h"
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

// What reading one report gave, kept until it is that report's turn.
struct OneReport {
  struct Event {
    enum class Kind { Problem, PassedOver, PageNotWritten } What = Kind::Problem;
    std::string Text;  // a problem's message; the reason of the others
    bool Unreadable = false;
  };
  std::vector<Event> Events;
  std::optional<OverviewRow> Row;
  std::optional<ReportState> State;     // when the states are wanted and it was read whole
  std::optional<ManyReportsEnd> Ended;  // the whole read ends here (a stop, the output gone)
};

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
      NotePassedOver(entry.Relative, entry.Path, entry.Reason,
                     entry.What != FolderEntry::Kind::NotAFile);
    }
    if (const auto ended = ReaderCount() > 1 ? ReadAtOnce(ReaderCount()) : ReadInTurn()) {
      return *ended;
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

  // Reports read at once: only when no data are written (they stream in the files' order),
  // and never more readers than reports.
  std::size_t ReaderCount() const {
    if ((Pages == nullptr && Request.States == nullptr) || Request.Format != ReadFormat::Nothing) {
      return 1;
    }
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(Request.Readers != 0 ? Request.Readers : cores, Files.size());
  }

  std::optional<ManyReportsEnd> ReadInTurn() {
    const auto keepGoing = [&] {
      if (Out != nullptr) Out->Flush();
      const bool outputGone = Out != nullptr && (Out->Failed() || StandardOutputAbandoned());
      return !outputGone && !StopRequested();
    };
    for (const Named& file : Files) {
      if (StopRequested()) return ManyReportsEnd::Stopped;
      OneReport read;
      ReadOne(file, keepGoing, read);
      Take(file, read);
      if (read.Ended) return read.Ended;
    }
    return std::nullopt;
  }

  // The reports shared out to `readers` threads (this one among them) by the ordered pool, each
  // taking the next report not yet begun; this thread takes what each gave in the order of the
  // files.
  std::optional<ManyReportsEnd> ReadAtOnce(std::size_t readers) {
    std::vector<std::optional<OneReport>> done(Files.size());
    std::atomic<bool> ending{false};
    const auto keepGoing = [&] { return !StopRequested() && !ending.load(); };
    std::optional<ManyReportsEnd> ended;
    OrderedWork work;
    work.Count = Files.size();
    work.AtOnce = readers;
    work.Work = [&](std::size_t i) {
      OneReport one;
      if (StopRequested()) {
        one.Ended = ManyReportsEnd::Stopped;
      } else {
        ReadOne(Files[i], keepGoing, one);
      }
      done[i] = std::move(one);
    };
    work.Take = [&](std::size_t i) {
      OneReport one = std::move(*done[i]);
      done[i].reset();
      Take(Files[i], one);
      ended = one.Ended;
      // The readers still at a report stop where they are.
      if (ended) ending = true;
      return !ended;
    };
    DoInOrder(work);
    return ended;
  }

  // What a report gave, in its turn: its messages, what was passed over, its row.
  void Take(const Named& file, const OneReport& read) {
    for (const OneReport::Event& event : read.Events) {
      switch (event.What) {
        case OneReport::Event::Kind::Problem:
          Messages.Problem(event.Text);
          if (event.Unreadable) Outcome = ManyReportsEnd::SomethingUnreadable;
          break;
        case OneReport::Event::Kind::PassedOver:
          NotePassedOver(file.Shown, file.Path, event.Text, event.Unreadable);
          break;
        case OneReport::Event::Kind::PageNotWritten:
          Messages.Problem("cannot write the view: " + event.Text);
          Outcome = ManyReportsEnd::SomethingUnreadable;
          // Its row would lead nowhere: the index names it with what was passed over.
          Skipped.push_back({file.Shown, "its page could not be written: " + event.Text});
          break;
      }
    }
    if (read.Row) Rows.push_back(*read.Row);
    if (read.State && Request.States != nullptr)
      Request.States->push_back({file.Shown, *read.State});
  }

  static void PassOver(OneReport& read, const std::string& reason, bool unreadable) {
    read.Events.push_back({OneReport::Event::Kind::PassedOver, reason, unreadable});
  }

  void NotePassedOver(const std::string& shown, const std::string& path, const std::string& reason,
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
  bool OpenReport(const Named& file, ReportInput& input, OneReport& read) const {
    std::string reason;
    const bool regular = file.Found || (file.Path != "-" && IsRegularFile(file.Path));
    if (file.Found) {
      switch (input.Open(*file.Found, reason)) {
        case InputOpening::Opened:
          break;
        case InputOpening::NoReport:
          PassOver(read, "no report: " + reason, false);
          return false;
        case InputOpening::Failed:
          PassOver(read, reason, true);
          return false;
      }
    } else if (!Request.NamedStreams && file.Path != "-") {
      if (!input.OpenRegularFile(file.Path, reason)) {
        PassOver(read, regular ? reason : "no report: " + reason, regular);
        return false;
      }
    } else if (!input.Open(file.Path, reason)) {
      PassOver(read, reason, true);
      return false;
    }
    if (!regular) return true;
    switch (CheckForReport(input, reason)) {
      case ReportCheck::Report:
        break;
      case ReportCheck::NoReport:
        PassOver(read, "no report: no block header in it", false);
        return false;
      case ReportCheck::Unreadable:
        PassOver(read, reason, true);
        return false;
    }
    if (!input.Rewind()) {
      PassOver(read, std::strerror(errno), true);
      return false;
    }
    return true;
  }

  // One report read into its data and its page; how the whole read must end because of it
  // (the output's reader went, a stop) in `read.Ended`. The data writers are made here only
  // when reports are read in turn.
  void ReadOne(const Named& file, const std::function<bool()>& keepGoing, OneReport& read) {
    ReportInput input;
    if (!OpenReport(file, input, read)) return;
    const std::unique_ptr<ReportEvents> writer = WriterFor(file);
    std::unique_ptr<ReportView> view;
    if (Pages != nullptr) {
      view = std::make_unique<ReportView>(ViewSettings{file.Path, Request.DetailedCaptures});
    }
    const bool states = Request.States != nullptr;
    if (states && !writer && !view) {
      ReadStateAlone(file, input, read);
      return;
    }
    // A report's state from its data's events; the view's model has it already.
    ReportStateWatch watch;
    EventTee dataAndWatch{writer.get(), &watch};
    ReportEvents* data = states && !view ? &dataAndWatch : writer.get();
    const ReadResult result = ReadInto(input, data, view.get(), keepGoing);
    if (result.End == FeedEnd::Stopped) {
      read.Ended = StopRequested() ? ManyReportsEnd::Stopped : ManyReportsEnd::OutputClosed;
      return;
    }
    if (result.End == FeedEnd::ReadFailed) {
      read.Events.push_back({OneReport::Event::Kind::Problem,
                             "cannot read " + QuotedName(file.Path) + ": " + result.Reason, true});
    } else if (states) {
      read.State = view ? StateOfView(view->Model()) : watch.State();
    }
    if (view) WritePage(*view, file, read);
  }

  // Only the state of a report is wanted: it is read from the end of the file.
  static void ReadStateAlone(const Named& file, ReportInput& input, OneReport& read) {
    ReportState state;
    std::string reason;
    if (!ReadReportState(input, state, reason)) {
      read.Events.push_back({OneReport::Event::Kind::Problem,
                             "cannot read " + QuotedName(file.Path) + ": " + reason, true});
      return;
    }
    read.State = std::move(state);
  }

  void WritePage(const ReportView& view, const Named& file, OneReport& read) const {
    std::string reason;
    if (!WriteFileWhole(
            *Pages, file.Page, [&](TextOutput& out) { view.Write(out); }, reason)) {
      read.Events.push_back({OneReport::Event::Kind::PageNotWritten, reason, true});
      return;
    }
    read.Row = RowOfReport(view.Model(), file.Shown, file.Page);
    if (Request.Sites != nullptr) {
      const auto site = Request.Sites->find(file.Shown);
      if (site != Request.Sites->end()) read.Row->Site = site->second;
    }
  }

  void WriteOverview() {
    OrderRows(Rows);
    std::string title;
    for (const std::string& path : Request.Paths) {
      title += (title.empty() ? "" : ", ") + LastName(path);
    }
    std::string reason;
    const OverviewOf of = Request.Sites != nullptr ? OverviewOf::Collection : OverviewOf::Reports;
    const auto write = [&](TextOutput& index) {
      WriteOverviewPage(title, Rows, Skipped, index, of);
    };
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

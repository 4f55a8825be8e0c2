/*
 * Reads a report into a view model and writes the HTML page from it. Both WriteViewOfReport
 * functions feed the report through a reader into a ReportView and write the page only when the
 * whole report could be read. Between BlockBegins and BlockEnds a block gathers in Current; at its
 * end the health watch's results join it, and it goes to the newest captures and, if complete,
 * becomes the last complete one. End computes the figures, so Write comes after it.
 */
#include "report_data/report_view.h"

#include <algorithm>
#include <utility>

#include "platform/report_input.h"
#include "platform/stop_request.h"
#include "report_data/audit_comparison.h"
#include "report_data/capture_outcome.h"
#include "report_data/report_reader.h"
#include "report_data/view/view_page.h"
#include "text/quoted_name.h"

namespace {

// What the view keeps of a block's lines: enough for any real capture (some 30 KB), bounded
// for a file that is no report.
constexpr std::uint64_t kMostKeptBytesOfABlock = 4 * 1024 * 1024;

// The report's name without its folder: the same on every system for the same file.
std::string BaseName(const std::string& path) {
  // Both separators count on every system: "site4/a.txt" and "site4\a.txt" give "a.txt".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lines and characters of each group of stages, and the group a cut-short capture ended in.
void CountGroups(CaptureDetail& block) {
  // The stages are found in all the block's lines; those kept are the first of them.
  block.Stages.MemoryBegin = std::min(block.Stages.MemoryBegin, block.Lines.size());
  block.Stages.MemoryEnd = std::min(block.Stages.MemoryEnd, block.Lines.size());
  for (std::size_t i = 0; i < block.Lines.size(); ++i) {
    const std::size_t group = i < block.Stages.MemoryBegin ? 0 : i < block.Stages.MemoryEnd ? 1 : 2;
    ++block.Groups[group].Lines;
    block.Groups[group].Characters += block.Lines[i].Text.size() + block.Lines[i].CutBytes;
  }
  block.EndedInGroup =
      GroupCaptureEndedIn(block.Lines.size(), block.Stages.MemoryBegin, block.Stages.MemoryEnd);
}

}  // namespace

// A setting of 0 counts as 1, so that View.Newest holds at least the newest capture once a block
// has ended.
ReportView::ReportView(const ViewSettings& settings)
    : DetailedCaptures(settings.DetailedCaptures == 0 ? 1 : settings.DetailedCaptures) {
  View.ReportName = BaseName(settings.ReportName);
  View.CapturedThrough = settings.CapturedThrough;
}

void ReportView::Leading(const LineView&) { ++View.LeadingLines; }

void ReportView::BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) {
  Current = std::make_shared<CaptureDetail>();
  Current->Summary.Number = View.Captures.size() + 1;
  Current->Summary.HeaderTime = std::string(HeaderTimeText(header.Text));
  Current->Summary.Time = time;
  CurrentKeptBytes = 0;
  Watch.BlockBegins(time);
}

void ReportView::Reply(const LineView& line) {
  CaptureSummary& summary = Current->Summary;
  ++summary.ReplyLines;
  summary.Characters += line.Text.size() + line.CutBytes;
  // Told before the limit is looked at, so that the watch, like the counts above, takes in the
  // lines that are not kept too.
  Watch.Reply(line);
  if (CurrentKeptBytes + line.Text.size() > kMostKeptBytesOfABlock) {
    ++Current->LinesNotKept;
    return;
  }
  CurrentKeptBytes += line.Text.size();
  Current->Lines.push_back(OwnedLine(line));
}

void ReportView::AuditSectionBegins() {
  Current->Summary.Complete = true;
  Watch.AuditSectionBegins();
}

void ReportView::Audit(const LineView& line, const AuditLine& fields) {
  Watch.Audit(line, fields);
  Current->Audit.push_back(AuditEntryOf(fields, line.Text));
  ++Current->Summary.AuditEntries;
}

// Current is null between blocks, so this needs a block begun and not yet ended. Unplaced lines
// share one allowance with the reply lines; one beyond it is left out.
void ReportView::Unplaced(const LineView& line) {
  if (CurrentKeptBytes + line.Text.size() > kMostKeptBytesOfABlock) return;
  CurrentKeptBytes += line.Text.size();
  Current->Unplaced.push_back(OwnedLine(line));
}

void ReportView::BlockEnds() {
  const bool complete = Current->Summary.Complete;
  Watch.BlockEnds();
  const StageSplit& memory = Watch.Split();
  Current->Stages = {memory.MemoryBegin, memory.MemoryEnd, memory.HasDumpLines,
                     memory.ImageGivesTheAuditSection};
  // After a cut-short, a complete and another cut-short block, the second is drawn: the third
  // fails this test.
  if (complete || !DrawnIsComplete) {
    *DrawnMemory = memory;
    DrawnIsComplete = complete;
  }
  Current->Health = Watch.Health();
  Current->Summary.Findings = Current->Health.Findings;
  CountGroups(*Current);
  Current->Summary.NewEntries = Current->Health.NewSinceBefore;
  // The summary is copied into the list, so its findings and new entries must be set before this.
  View.Captures.push_back(Current->Summary);
  std::shared_ptr<const CaptureDetail> done = std::move(Current);
  if (complete) {
    // The last complete capture has to move down before the new one takes its place. Shared
    // ownership keeps both when the trimming below drops them from Newest.
    View.CompleteBefore = View.LastComplete;
    View.LastComplete = done;
  }
  View.Newest.push_back(std::move(done));
  while (View.Newest.size() > DetailedCaptures) View.Newest.pop_front();
}

void ReportView::End(const ReportTotals& totals) {
  View.Totals = totals;
  // Without any block nullptr is passed, as DrawnMemory then holds only its empty first value.
  ComputeFigures(View, View.Newest.empty() ? nullptr : DrawnMemory.get());
}

void ReportView::Write(TextOutput& out) const { WriteViewPage(View, out); }

namespace {

// The report read into `view`; false with the reason (naming the report) when it could not be.
// The page of a report is made from a file: nothing here waits on a FIFO's writer.
bool ReadForView(const std::string& reportPath, ReportView& view, bool stoppable,
                 std::string& reason) {
  ReportInput input;
  ReportReader reader(view);
  const auto goOn = [stoppable] { return !stoppable || !StopRequested(); };
  const bool read = input.OpenRegularFile(reportPath, reason) &&
                    FeedFromInput(input, reader, reason, goOn) == FeedEnd::Whole;
  if (!read) {
    reason = QuotedName(reportPath) + ": " + (stoppable && StopRequested() ? "stopped" : reason);
    return false;
  }
  reader.Finish();
  return true;
}

}  // namespace

ViewWriting WriteViewOfReport(const std::string& reportPath, const std::string& viewPath,
                              const ViewSettings& settings, std::string& reason) {
  ReportView view(settings);
  // The report is read before the page's file is made, so an unreadable report leaves an older
  // page as it was.
  if (!ReadForView(reportPath, view, false, reason)) return ViewWriting::ReportUnreadable;
  if (!WriteFileWhole(
          viewPath, [&](TextOutput& out) { view.Write(out); }, reason)) {
    return ViewWriting::PageUnwritable;
  }
  return ViewWriting::Written;
}

ViewWriting WriteViewOfReport(const std::string& reportPath, const FolderHandle& folder,
                              const std::string& name, const ViewSettings& settings,
                              std::string& reason) {
  ReportView view(settings);
  // Here a stop request ends the read, which comes back as ReportUnreadable with "stopped" in the
  // reason.
  if (!ReadForView(reportPath, view, true, reason)) return ViewWriting::ReportUnreadable;
  if (!WriteFileWhole(
          folder, name, [&](TextOutput& out) { view.Write(out); }, reason)) {
    return ViewWriting::PageUnwritable;
  }
  return ViewWriting::Written;
}

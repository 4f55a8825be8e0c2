// The summary of --read for people: a line per block and the file's totals.
#include <cstdio>
#include <memory>

#include "report_data/capture_outcome.h"
#include "report_data/health_watch.h"
#include "report_data/report_export.h"
#include "report_data/view/view_words.h"

namespace {

// What both summaries count of the block being read: its header, its reply lines and audit
// entries, whether its audit section came, and its health; and the blocks so far.
class BlockTally : public ReportEvents {
 public:
  // The header's number and time and the counts start again here, so what a derived class reads in
  // its BlockEnds belongs to that block alone; Blocks runs on over the file.
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    Watch.BlockBegins(time);
    ++Blocks;
    HeaderNumber = header.Number;
    HeaderTime = std::string(HeaderTimeText(header.Text));
    Replies = 0;
    Entries = 0;
    Complete = false;
  }
  void Reply(const LineView& line) override {
    Watch.Reply(line);
    ++Replies;
  }
  void AuditSectionBegins() override {
    Watch.AuditSectionBegins();
    // The section's beginning is enough: a block whose audit section holds no entry is complete,
    // with 0 entries.
    Complete = true;
  }
  void Audit(const LineView& line, const AuditLine& entry) override {
    Watch.Audit(line, entry);
    ++Entries;
  }

 protected:
  HealthWatch Watch;
  std::size_t Blocks = 0;
  std::size_t HeaderNumber = 0;
  std::string HeaderTime;
  std::size_t Replies = 0;
  std::size_t Entries = 0;
  bool Complete = false;
};

class SummaryWriter final : public BlockTally {
 public:
  SummaryWriter(TextOutput& out, std::string file) : Out(out), File(std::move(file)) {}

  void BlockEnds() override {
    Watch.BlockEnds();
    char line[160];
    const std::string audit =
        Complete ? std::to_string(Entries) + " audit entries" : "no audit section (cut short)";
    std::snprintf(line, sizeof line, "  line %-6zu %s  %4zu reply lines  %s\n", HeaderNumber,
                  HeaderTime.c_str(), Replies, audit.c_str());
    Out.Write(line);
    // The block's findings, a line each under it.
    for (const Finding& finding : Watch.Health().Findings) {
      Out.Write("      " + FindingInWords(finding) + "\n");
    }
  }
  void End(const ReportTotals& totals) override {
    std::string text = File + ": " + Plural(totals.LineCount, "line", "lines") + ", " +
                       Plural(totals.BlockCount, "block", "blocks");
    // Lines outside every block and audit section are named only when there are some.
    if (totals.UnplacedCount > 0) {
      text += ", " + Plural(totals.UnplacedCount, "line that fits no block or audit entry",
                            "lines that fit no block or audit entry");
    }
    if (totals.CutLineCount > 0) {
      text += ", " + Plural(totals.CutLineCount, "line longer than ", "lines longer than ") +
              std::to_string(kMaxKeptLineBytes) + " bytes, of which only the beginning is kept";
    }
    Out.Write(text + "\n");
  }

 private:
  // Held by reference, so the output must outlive the writer; the file's name is the writer's own.
  TextOutput& Out;
  std::string File;
};

// One line of a report among several: "site4/a.txt: 10 captures; the newest, 07\03\2024
// 09:05:03, complete; the newest complete: 53 entries, 3 new; findings: erased 3, gone 4".
class ReportLineWriter final : public BlockTally {
 public:
  ReportLineWriter(TextOutput& out, std::string shown) : Out(out), Shown(std::move(shown)) {}

  void BlockEnds() override {
    Watch.BlockEnds();
    const StageSplit& split = Watch.Split();
    Newest =
        HeaderTime + ", " +
        OutcomeInWords(Complete, GroupCaptureEndedIn(Replies, split.MemoryBegin, split.MemoryEnd));
    if (!Complete) return;
    const BlockHealth& health = Watch.Health();
    NewestComplete = Plural(Entries, "entry", "entries");
    if (health.NewSinceBefore) {
      NewestComplete += ", " + std::to_string(*health.NewSinceBefore) + " new";
    }
    Findings.clear();
    for (const Finding& finding : health.Findings) {
      Findings += (Findings.empty() ? "" : ", ") + std::string(FindingCodeName(finding.Code)) +
                  " " + std::to_string(finding.Count);
    }
  }
  void End(const ReportTotals&) override {
    std::string line = Shown + ": " + std::to_string(Blocks) +
                       (Blocks == 1 ? " capture" : " captures") + "; the newest, " + Newest;
    if (!NewestComplete.empty()) {
      line += "; the newest complete: " + NewestComplete + "; " +
              (Findings.empty() ? std::string("no findings") : "findings: " + Findings);
    }
    Out.Write(line + "\n");
  }

 private:
  TextOutput& Out;
  std::string Shown;
  std::string Newest;
  std::string NewestComplete;
  std::string Findings;
};

}  // namespace

std::unique_ptr<ReportEvents> MakeReportLineWriter(TextOutput& out, const std::string& shown) {
  return std::make_unique<ReportLineWriter>(out, shown);
}

std::unique_ptr<ReportEvents> MakeSummaryWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<SummaryWriter>(out, file);
}

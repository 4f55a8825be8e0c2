// The summary of --read for people: a line per block and the file's totals.
#include <cstdio>
#include <memory>

#include "report_data/health_watch.h"
#include "report_data/report_export.h"

namespace {

class SummaryWriter final : public ReportEvents {
 public:
  SummaryWriter(TextOutput& out, std::string file) : Out(out), File(std::move(file)) {}

  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    Watch.BlockBegins(time);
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
    Complete = true;
  }
  void Audit(const LineView& line, const AuditLine& entry) override {
    Watch.Audit(line, entry);
    ++Entries;
  }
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
    std::string text = File + ": " + std::to_string(totals.LineCount) + " lines, " +
                       std::to_string(totals.BlockCount) + " blocks, " +
                       std::to_string(totals.UnplacedCount) + " lines placed nowhere";
    if (totals.CutLineCount > 0) {
      text += ", " + std::to_string(totals.CutLineCount) + " lines longer than " +
              std::to_string(kMaxKeptLineBytes) + " bytes, of which only the beginning is kept";
    }
    Out.Write(text + "\n");
  }

 private:
  TextOutput& Out;
  std::string File;
  HealthWatch Watch;
  std::size_t HeaderNumber = 0;
  std::string HeaderTime;
  std::size_t Replies = 0;
  std::size_t Entries = 0;
  bool Complete = false;
};

}  // namespace

std::unique_ptr<ReportEvents> MakeSummaryWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<SummaryWriter>(out, file);
}

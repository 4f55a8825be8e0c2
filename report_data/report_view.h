// The view of a report file: one self-contained HTML page (its style, script and pictures
// inline, nothing loaded from anywhere) that shows at a glance what a person asks of a report:
// did the newest capture work, what has the logger logged since the capture before, does its
// memory look sane, how has it behaved over all the captures of the file.
//
// The view is built as the report is read (it is a reader's events) and holds only what it
// shows: a line for every block, and the newest blocks in detail. The page holds only what
// the report holds (no time of its making, the report's name without its folder), so the same
// report gives the same page on every system.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/memory_image.h"
#include "report_data/report_reader.h"
#include "report_data/text_output.h"

struct ViewSettings {
  std::string ReportName;            // the file's name as the user gave it
  std::size_t DetailedCaptures = 1;  // how many of the newest captures show their lines
};

// What the list of all captures shows of one block.
struct CaptureSummary {
  std::size_t Number = 0;  // 1 for the file's first block
  std::string HeaderTime;  // "07\03\2024 09:05:03", as the header holds it
  std::optional<UtcDateTime> Time;
  bool Complete = false;
  std::size_t ReplyLines = 0;
  std::uint64_t Characters = 0;
  std::size_t AuditEntries = 0;
  // Entries that the complete capture before it did not have; nothing when there was none.
  std::optional<std::size_t> NewEntries;
};

// A block in detail, as far as the view keeps it: its lines (up to a limit) and audit entries.
struct CaptureDetail {
  CaptureSummary Summary;
  std::vector<ReportLine> Lines;
  std::size_t LinesNotKept = 0;
  std::vector<AuditEntry> Audit;
  std::vector<ReportLine> Unplaced;
};

// Where the stages lie among a block's reply lines. The report marks no stage: the memory
// stages (3 and 4) are the first run of dump lines, up to the end of a run whose memory image
// gives the block's audit section as the report holds it (where it has one).
struct StageSplit {
  std::size_t MemoryBegin = 0;  // lines [0, MemoryBegin): stages 1 and 2
  std::size_t MemoryEnd = 0;    // [MemoryBegin, MemoryEnd): 3 and 4; the rest: 5 to 7
  bool HasDumpLines = false;
  bool ImageGivesTheAuditSection = false;
  MemoryImageBytes Image = {};
  std::vector<bool> Filled = std::vector<bool>(kMemoryImageBytes, false);
};

StageSplit SplitIntoStages(const CaptureDetail& block);

class ReportView final : public ReportEvents {
 public:
  explicit ReportView(ViewSettings settings);

  void Leading(const LineView& line) override;
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override;
  void Reply(const LineView& line) override;
  void AuditSectionBegins() override;
  void Audit(const LineView& line, const AuditLine& entry) override;
  void Unplaced(const LineView& line) override;
  void BlockEnds() override;
  void End(const ReportTotals& totals) override;

  // The page, once the whole report has been read.
  void Write(TextOutput& out) const;

  const std::vector<CaptureSummary>& Captures() const { return Summaries; }

 private:
  ViewSettings Settings;
  std::vector<CaptureSummary> Summaries;
  std::shared_ptr<CaptureDetail> Current;
  std::uint64_t CurrentKeptBytes = 0;
  std::deque<std::shared_ptr<const CaptureDetail>> Newest;
  std::shared_ptr<const CaptureDetail> LastComplete;
  std::shared_ptr<const CaptureDetail> CompleteBefore;
  std::size_t LeadingLines = 0;
  ReportTotals Totals;
};

// Reads the report at `reportPath` and writes its view to `viewPath`, whole or not at all.
// False with the reason when either failed.
bool WriteViewOfReport(const std::string& reportPath, const std::string& viewPath,
                       const ViewSettings& settings, std::string& reason);

// Hands every event of a reader to two others; either may be nullptr.
class BothEvents final : public ReportEvents {
 public:
  BothEvents(ReportEvents* first, ReportEvents* second) : First(first), Second(second) {}
  void Leading(const LineView& line) override {
    Each([&](ReportEvents& e) { e.Leading(line); });
  }
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    Each([&](ReportEvents& e) { e.BlockBegins(header, time); });
  }
  void Reply(const LineView& line) override {
    Each([&](ReportEvents& e) { e.Reply(line); });
  }
  void AuditSectionBegins() override {
    Each([](ReportEvents& e) { e.AuditSectionBegins(); });
  }
  void Audit(const LineView& line, const AuditLine& entry) override {
    Each([&](ReportEvents& e) { e.Audit(line, entry); });
  }
  void Unplaced(const LineView& line) override {
    Each([&](ReportEvents& e) { e.Unplaced(line); });
  }
  void BlockEnds() override {
    Each([](ReportEvents& e) { e.BlockEnds(); });
  }
  void End(const ReportTotals& totals) override {
    Each([&](ReportEvents& e) { e.End(totals); });
  }

 private:
  template <typename Call>
  void Each(Call call) {
    if (First != nullptr) call(*First);
    if (Second != nullptr) call(*Second);
  }
  ReportEvents* First;
  ReportEvents* Second;
};

// The view of a report file: one self-contained HTML page (its style, script and pictures
// inline, nothing loaded from anywhere) that shows at a glance what a person asks of a report:
// did the newest capture work, what has the logger logged since the capture before, does its
// memory look sane, how has it behaved over all the captures of the file.
//
// The view is built as the report is read (it takes the reader's events) into a model that
// holds only what it shows; the page is written from the model. The page holds only what the
// report holds (no time of its making, the report's name without its folder), so the same
// report gives the same page on every system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "report_data/health_watch.h"
#include "report_data/report_events.h"
#include "report_data/stage_split.h"
#include "report_data/text_output.h"
#include "report_data/view/view_model.h"

class ReportView final : public ReportEvents {
 public:
  explicit ReportView(const ViewSettings& settings);

  void Leading(const LineView& line) override;
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override;
  void Reply(const LineView& line) override;
  void AuditSectionBegins() override;
  void Audit(const LineView& line, const AuditLine& entry) override;
  void Unplaced(const LineView& line) override;
  void BlockEnds() override;
  void End(const ReportTotals& totals) override;

  // The model and the page, once the whole report has been read.
  const ViewModel& Model() const { return View; }
  void Write(TextOutput& out) const;

 private:
  std::size_t DetailedCaptures;
  ViewModel View;
  std::shared_ptr<CaptureDetail> Current;
  std::uint64_t CurrentKeptBytes = 0;
  HealthWatch Watch;
  // The memory drawn: the newest complete capture's, or the newest capture's while none is
  // complete.
  std::unique_ptr<StageSplit> DrawnMemory = std::make_unique<StageSplit>();
  bool DrawnIsComplete = false;
};

// Reads the report at `reportPath` and writes its view to `viewPath`, whole or not at all.
// Unless written, `reason` says why: the report's name and the system's words when it could
// not be read, the page's problem when the page could not be written.
enum class ViewWriting { Written, ReportUnreadable, PageUnwritable };
ViewWriting WriteViewOfReport(const std::string& reportPath, const std::string& viewPath,
                              const ViewSettings& settings, std::string& reason);
// The same, the page written as `name` into `folder`; a stop request ends a long read (the
// window's views).
ViewWriting WriteViewOfReport(const std::string& reportPath, const FolderHandle& folder,
                              const std::string& name, const ViewSettings& settings,
                              std::string& reason);

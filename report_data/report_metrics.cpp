/*
 * Turns the state of each report into samples of two gauge families: the time of its newest
 * complete capture and its count for each finding code. ReportsMetrics builds the rows of labels
 * and hands them to WriteStateFamilies, which appends to the caller's MetricsText. The rows hold
 * pointers to the states, so the reports must outlive the call.
 */
#include "report_data/report_metrics.h"

#include "text/utf8.h"

void WriteStateFamilies(MetricsText& text, std::string_view prefix, std::string_view whose,
                        std::span<const StateMetrics> reports) {
  const std::string in = std::string(whose);
  text.Family(std::string(prefix) + "_last_complete_capture_timestamp_seconds", MetricType::Gauge,
              "When the newest complete capture in " + in +
                  " was made (its header's time, UTC), in seconds since 1970; 0 when it holds "
                  "none.");
  for (const StateMetrics& report : reports) {
    const ReportState& state = *report.State;
    text.Sample(report.Labels, static_cast<double>(state.LastCompleteSeconds.value_or(0)));
  }
  text.Family(std::string(prefix) + "_findings", MetricType::Gauge,
              "What the newest complete capture in " + in +
                  " shows of the logger, by finding: how many (slots, entries or lines); 0 for "
                  "a finding it does not show, and without a complete capture.");
  std::vector<MetricLabel> labels;
  // A second pass over the reports, since the Prometheus text format wants the samples of one
  // family kept together.
  for (const StateMetrics& report : reports) {
    const auto counts = FindingCounts(*report.State);
    for (std::size_t code = 0; code < kFindingCodes; ++code) {
      // Starts again from the report's own labels, so that the code label of the round before does
      // not stay.
      labels.assign(report.Labels.begin(), report.Labels.end());
      labels.push_back({"code", FindingCodeName(static_cast<FindingCode>(code))});
      text.Sample(labels, static_cast<double>(counts[code]));
    }
  }
}

std::string ReportsMetrics(const std::vector<StateOfReport>& reports) {
  std::vector<std::string> files;
  files.reserve(reports.size());
  for (const StateOfReport& report : reports) files.push_back(NameAsUnicode(report.Shown));
  std::vector<StateMetrics> rows;
  rows.reserve(reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    rows.push_back({{{"file", files[i]}}, &reports[i].State});
  }
  MetricsText text;
  WriteStateFamilies(text, "quorvane_report", "the report", rows);
  return std::move(text.Text());
}

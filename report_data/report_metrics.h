// What reports say, as metrics for monitoring (the Prometheus text format, text/metrics_text.h):
// for each report, when its newest complete capture was and the count of each of that
// capture's findings. quorvane-cli --read FOLDER --metrics FILE labels them by the report's
// file below the folder; a collection's metrics label the same families of its sites by site.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "report_data/report_state.h"
#include "text/metrics_text.h"

// A report's labels (its file, its site) and its state.
struct StateMetrics {
  std::vector<MetricLabel> Labels;
  const ReportState* State = nullptr;
};

// The families PREFIX_last_complete_capture_timestamp_seconds and PREFIX_findings (by "code",
// every finding of findings.h) of each report, `whose` naming the report in their help.
void WriteStateFamilies(MetricsText& text, std::string_view prefix, std::string_view whose,
                        std::span<const StateMetrics> reports);

// A report found below a folder read, by its path there ('/' between the names), and its state.
struct StateOfReport {
  std::string Shown;
  ReportState State;
};

// The metrics of the reports below a folder, labelled "file" by their paths as Unicode text
// that keeps every byte of the name (NameAsUnicode).
std::string ReportsMetrics(const std::vector<StateOfReport>& reports);

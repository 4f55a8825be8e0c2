// What reports say, as metrics for monitoring (the Prometheus text format, text/metrics_text.h):
// for each report, whether it holds a complete capture with a time, when its newest one was
// and the count of each of that capture's findings. quorvane-cli --read FOLDER --metrics FILE
// labels them by the report's file below the folder; a collection's metrics label the same
// families of its sites by site. Label values that are the program's words are written
// snake_case (port_not_opened, impossible_time); their help says the words.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report_data/report_state.h"
#include "text/metrics_text.h"

// A report's labels (its file, its site) and its state.
struct StateMetrics {
  std::vector<MetricLabel> Labels;
  const ReportState* State = nullptr;
};

// The families PREFIX_ever_completed (1 or 0), PREFIX_last_complete_capture_timestamp_seconds
// (only of the reports that have such a time) and PREFIX_findings (by "code", every finding of
// findings.h) of each report, `whose` naming the report in their help.
void WriteStateFamilies(MetricsText& text, std::string_view prefix, std::string_view whose,
                        std::span<const StateMetrics> reports);

// quorvane_build_info{version="1.01"} 1: which program wrote the metrics.
void WriteBuildInfo(MetricsText& text);

// Whether the program's metrics use `name` as a label of their own: a label given by the user
// for every series (--metrics-label) may not.
bool IsOwnMetricLabel(std::string_view name);
// Those names, for a message: "site, folder, ...".
std::string OwnMetricLabels();

// The words of a table's names in a family's help: "complete, port_not_opened (\"port not
// opened\"), ...", each value as a label carries it and, where that differs, the words.
std::string LabelValuesInWords(std::span<const std::string_view> words);

// A report found below a folder read, by its path there ('/' between the names), and its state.
struct StateOfReport {
  std::string Shown;
  ReportState State;
};

// The metrics of the reports below a folder, labelled "file" by their paths as Unicode text
// that keeps every byte of the name (NameAsUnicode), and by `everySeries` after.
std::string ReportsMetrics(const std::vector<StateOfReport>& reports,
                           std::span<const MetricLabel> everySeries = {});

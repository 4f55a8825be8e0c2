/*
 * Turns the states of reports into metrics text, one family after another. ReportsMetrics is the
 * whole path for a folder: it names the files, pairs each name with its report's state, then has
 * WriteBuildInfo and WriteStateFamilies append to one MetricsText. WriteStateFamilies can also be
 * called alone, with rows labelled otherwise. The label helpers keep the names in use and their
 * wording in one place, for checks and messages.
 */
#include "report_data/report_metrics.h"

#include <algorithm>
#include <iterator>

#include "quorvane_version.h"
#include "text/utf8.h"

namespace {

// Every label the program's families use, of a collection's and of a read's.
constexpr std::string_view kOwnLabels[] = {"site", "folder", "outcome", "code", "file", "version"};

// The place of a name in the result is the number of its code, so the result can be indexed
// alongside FindingCounts.
std::vector<std::string_view> FindingCodeNames() {
  std::vector<std::string_view> names;
  for (std::size_t code = 0; code < kFindingCodes; ++code) {
    names.push_back(FindingCodeName(static_cast<FindingCode>(code)));
  }
  return names;
}

}  // namespace

// The comparison is exact and case-sensitive: "site" is found, "Site" is not.
bool IsOwnMetricLabel(std::string_view name) {
  return std::find(std::begin(kOwnLabels), std::end(kOwnLabels), name) != std::end(kOwnLabels);
}

std::string OwnMetricLabels() {
  std::string names;
  for (const std::string_view name : kOwnLabels) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

std::string LabelValuesInWords(std::span<const std::string_view> words) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text += ", ";
    const std::string value = SnakeCase(word);
    text += value;
    if (value != word) text += " (\"" + std::string(word) + "\")";
  }
  return text;
}

void WriteBuildInfo(MetricsText& text) {
  text.Family("quorvane_build_info", MetricType::Gauge,
              "Which Quorvane wrote these metrics: 1, labelled by its version.");
  text.Sample({{"version", kVersion}}, 1);
}

// Every row's State must point to a state, since it is followed unchecked. The rows are gone
// through once per family because the text format wants all samples of a family together.
void WriteStateFamilies(MetricsText& text, std::string_view prefix, std::string_view whose,
                        std::span<const StateMetrics> reports) {
  const std::string in = std::string(whose);
  text.Family(std::string(prefix) + "_ever_completed", MetricType::Gauge,
              "1 when " + in +
                  " holds a complete capture whose header is a real date (the sample of "
                  "_last_complete_capture_timestamp_seconds), 0 when it holds none: never "
                  "completed.");
  for (const StateMetrics& report : reports) {
    // Tests whether there is a time, not its value: a capture at second 0 still gives 1.
    text.Sample(report.Labels, report.State->LastCompleteSeconds ? 1 : 0);
  }
  text.Family(std::string(prefix) + "_last_complete_capture_timestamp_seconds", MetricType::Gauge,
              "When the newest complete capture in " + in +
                  " was made (its header's time, UTC), in seconds since 1970; no sample when it "
                  "holds none.");
  for (const StateMetrics& report : reports) {
    if (const auto& seconds = report.State->LastCompleteSeconds) {
      // A double holds whole seconds exactly up to 2^53, far beyond real dates.
      text.Sample(report.Labels, static_cast<double>(*seconds));
    }
  }
  const std::vector<std::string_view> codes = FindingCodeNames();
  text.Family(std::string(prefix) + "_findings", MetricType::Gauge,
              "What the newest complete capture in " + in +
                  " shows of the logger, by finding: how many (slots, entries or lines); 0 for "
                  "a finding it does not show, and without a complete capture. code: " +
                  LabelValuesInWords(codes) + ".");
  std::vector<MetricLabel> labels;
  std::vector<std::string> values;
  for (const std::string_view code : codes) values.push_back(SnakeCase(code));
  for (const StateMetrics& report : reports) {
    const auto counts = FindingCounts(*report.State);
    for (std::size_t code = 0; code < kFindingCodes; ++code) {
      // Starts again from the report's own labels; otherwise the second sample would carry two
      // "code" labels.
      labels.assign(report.Labels.begin(), report.Labels.end());
      labels.push_back({"code", values[code]});
      text.Sample(labels, static_cast<double>(counts[code]));
    }
  }
}

std::string ReportsMetrics(const std::vector<StateOfReport>& reports,
                           std::span<const MetricLabel> everySeries) {
  std::vector<std::string> files;
  files.reserve(reports.size());
  // All names are in place before a label is made from one, and `files` outlives the rows.
  for (const StateOfReport& report : reports) files.push_back(NameAsUnicode(report.Shown));
  std::vector<StateMetrics> rows;
  rows.reserve(reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // Points into `reports`, which must stay unchanged until the families are written.
    rows.push_back({{{"file", files[i]}}, &reports[i].State});
  }
  MetricsText text;
  text.OnEverySample(everySeries);
  WriteBuildInfo(text);
  WriteStateFamilies(text, "quorvane_report", "the report", rows);
  return std::move(text.Text());
}

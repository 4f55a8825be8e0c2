// Fuzzes the metrics writer: a sites file and a logger's report (the input split at its first
// NUL byte) turned into a collection's metrics, and the report's file named by the same bytes
// into the reports' metrics. Whatever the bytes, the text is the Prometheus format as its
// strict reading takes it (each family's help and type once before its samples, together; label
// values with the format's escapes only, valid UTF-8; no series twice), every site's labels
// read back as its name beside the label given for every series (of the same bytes), every
// outcome and finding has its sample, and a site has its time exactly when its report has one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collect/collection_metrics.h"
#include "report_data/report_metrics.h"
#include "report_data/report_reader.h"
#include "tests/support/metrics_scan.h"

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// How each site's run went, from the report's bytes: every end and outcome in turn.
SiteResult ResultOf(std::size_t site, std::string_view report) {
  static constexpr SiteEnd kEnds[] = {SiteEnd::Complete, SiteEnd::Failed, SiteEnd::TimeLimit,
                                      SiteEnd::ReportNotWritten, SiteEnd::Stopped};
  static constexpr CaptureOutcome kLast[] = {
      CaptureOutcome::Complete, CaptureOutcome::PortNotOpened, CaptureOutcome::LoggerNotAnswering,
      CaptureOutcome::ConnectionLost, CaptureOutcome::ReportNotOpened};
  SiteResult result;
  result.Outcome = kEnds[(site + report.size()) % std::size(kEnds)];
  result.Last.Outcome = kLast[(site * 3 + report.size()) % std::size(kLast)];
  result.Bytes = report.size();
  result.Milliseconds = report.size() * 37 + site;
  result.Tries = 1 + static_cast<unsigned>(site % 3);
  return result;
}

void CheckSiteLabels(const metrics::Scanned& scanned, const std::vector<Site>& sites,
                     const std::vector<ReportState>& states, std::string_view shard) {
  if (!metrics::IsValidUtf8(shard)) return;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    // A name that is UTF-8 reads back as itself.
    if (!metrics::IsValidUtf8(site.Name) || !metrics::IsValidUtf8(site.Folder)) continue;
    std::map<std::string, std::string> labels = {{"site", site.Name},
                                                 {"shard", std::string(shard)}};
    if (!site.Folder.empty()) labels["folder"] = site.Folder;
    Require(scanned.Value("quorvane_site_run_tries", labels).has_value());
    const bool dated = states[i].LastCompleteSeconds.has_value();
    Require(scanned.Value("quorvane_site_ever_completed", labels) == (dated ? 1 : 0));
    Require(scanned.Value("quorvane_site_last_complete_capture_timestamp_seconds", labels)
                .has_value() == dated);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view sitesText = bytes.substr(0, split);
  const std::string_view report =
      split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

  std::vector<Site> sites = ReadSitesList(sitesText).Sites;
  // A site named by the bytes as they are, no UTF-8 and control characters too: what the
  // sites file refuses must not break the text either (its control character at the start
  // keeps it apart from every site of the file).
  Site raw;
  raw.Name = "\x01" + std::string(sitesText.substr(0, 200));
  raw.Folder = std::string(report.substr(0, 40));
  raw.ReportName = "raw.txt";
  sites.push_back(raw);

  ReportStateWatch watch;
  ReadBytesInto(report, watch);
  std::vector<SiteResult> results;
  std::vector<ReportState> states;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    results.push_back(ResultOf(i, report));
    states.push_back(i % 2 == 0 ? watch.State() : ReportState{});
  }
  CollectionFacts facts;
  facts.Started = {2024, 3, 7, 9, 5, 0};
  facts.Ended = {2024, 3, 7, 9, 5, static_cast<int>(size % 60)};
  // The label for every series, of the bytes too (whatever a user may give --metrics-label).
  const std::string shard = "s" + std::string(sitesText.substr(0, 30));
  const std::vector<MetricLabel> everySeries = {{"shard", shard}};
  const std::string text = CollectionMetrics(facts, sites, results, states, everySeries);
  const metrics::Scanned scanned = metrics::Scan(text);
  Require(scanned.Error.empty());
  Require(scanned.Families.size() == 11);
  Require(scanned.Families.at("quorvane_site_run_outcome").Samples.size() ==
          sites.size() * SiteOutcomeNames().size());
  Require(scanned.Families.at("quorvane_site_findings").Samples.size() ==
          sites.size() * kFindingCodes);
  CheckSiteLabels(scanned, sites, states, shard);

  // The report's file named by the bytes: every name one label, valid UTF-8.
  const std::vector<StateOfReport> reports = {
      {std::string(sitesText.substr(0, 300)), watch.State()},
      {std::string(report.substr(0, 300)) + "~", {}}};
  const metrics::Scanned files = metrics::Scan(ReportsMetrics(reports, everySeries));
  Require(files.Error.empty() || reports[0].Shown == reports[1].Shown);
  return 0;
}

/*
 * Turns a finished collection into Prometheus metrics text and into the sites an overview names.
 * StatesOfSiteReports reads one state per site from the report in its folder, and
 * CollectionMetrics takes such states beside the sites and their results. The three vectors are
 * matched by index alone, so they must be in the same order. CollectionMetrics cuts them to a
 * common length before the family writers index them. SitesOfTheOverview works apart from this and
 * joins by report instead of by index.
 */
#include "collect/collection_metrics.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "capture/calendar.h"
#include "platform/report_input.h"
#include "report_data/report_metrics.h"
#include "text/metrics_text.h"
#include "text/quoted_name.h"

namespace {

// A time that has no count of seconds is written as 0, which reads as the start of 1970.
double SecondsOf(const UtcDateTime& time) {
  return static_cast<double>(SecondsSinceEpoch(time).value_or(0));
}

// A site's labels: its name, and its folder where it has one.
std::vector<MetricLabel> LabelsOf(const Site& site) {
  std::vector<MetricLabel> labels = {{"site", site.Name}};
  // A site without a folder gets no "folder" label at all, rather than an empty one.
  if (!site.Folder.empty()) labels.push_back({"folder", site.Folder});
  return labels;
}

void WriteRunFamilies(MetricsText& text, const CollectionFacts& facts,
                      std::span<const SiteResult> results) {
  text.Family("quorvane_collection_start_timestamp_seconds", MetricType::Gauge,
              "When the collection began (UTC), in seconds since 1970.");
  text.Sample({}, SecondsOf(facts.Started));
  text.Family("quorvane_collection_end_timestamp_seconds", MetricType::Gauge,
              "When the collection's last site ended (UTC), in seconds since 1970.");
  text.Sample({}, SecondsOf(facts.Ended));
  const std::vector<std::string_view> outcomes = SiteOutcomeNames();
  text.Family("quorvane_collection_sites", MetricType::Gauge,
              "The sites of the collection, by how they ended. outcome: " +
                  LabelValuesInWords(outcomes) + ".");
  // Goes through the outcome names, not the results, so an outcome no site had still gets its
  // sample of 0. Results are matched by the outcome's words; only the label's value is in snake
  // case.
  for (const std::string_view outcome : outcomes) {
    const auto count = std::count_if(results.begin(), results.end(), [&](const SiteResult& r) {
      return OutcomeName(r) == outcome;
    });
    text.Sample({{"outcome", SnakeCase(outcome)}}, static_cast<double>(count));
  }
}

// How each site's run went: its outcome (1 for the one it had, 0 for each other), the time of
// all its tries, the bytes of the last and the number of tries.
void WriteSiteRunFamilies(MetricsText& text, const std::vector<std::vector<MetricLabel>>& labels,
                          std::span<const SiteResult> results) {
  // `labels` must hold an entry for each result, as both are read with the same index. `values`
  // runs parallel to `outcomes`, so the snake case names are made once and not for each site.
  const std::vector<std::string_view> outcomes = SiteOutcomeNames();
  std::vector<std::string> values;
  for (const std::string_view outcome : outcomes) values.push_back(SnakeCase(outcome));
  text.Family("quorvane_site_run_outcome", MetricType::Gauge,
              "How the site ended in the collection: 1 for its outcome, 0 for each other. "
              "outcome: " +
                  LabelValuesInWords(outcomes) + ".");
  std::vector<MetricLabel> withOutcome;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string outcome = OutcomeName(results[i]);
    for (std::size_t o = 0; o < outcomes.size(); ++o) {
      // The assign drops the outcome label of the round before; without it the labels would pile
      // up from sample to sample.
      withOutcome.assign(labels[i].begin(), labels[i].end());
      withOutcome.push_back({"outcome", values[o]});
      text.Sample(withOutcome, outcomes[o] == outcome ? 1 : 0);
    }
  }
  struct Figure {
    const char* Name;
    const char* Help;
    double (*Of)(const SiteResult&);
  };
  // Each figure is a family of its own, with one sample a site. The lambdas capture nothing, so
  // they convert to the plain function pointers of `Of`. Milliseconds become seconds here: 1500 is
  // written as 1.5.
  static constexpr Figure kFigures[] = {
      {"quorvane_site_run_duration_seconds",
       "How long the site took in the collection, all its tries and the pauses between them.",
       [](const SiteResult& r) { return static_cast<double>(r.Milliseconds) / 1000.0; }},
      {"quorvane_site_run_bytes", "The bytes of the replies the site's last try received.",
       [](const SiteResult& r) { return static_cast<double>(r.Bytes); }},
      {"quorvane_site_run_tries", "How many times the site was tried in the collection.",
       [](const SiteResult& r) { return static_cast<double>(r.Tries); }},
  };
  for (const Figure& figure : kFigures) {
    text.Family(figure.Name, MetricType::Gauge, figure.Help);
    for (std::size_t i = 0; i < results.size(); ++i) text.Sample(labels[i], figure.Of(results[i]));
  }
}

}  // namespace

std::vector<ReportState> StatesOfSiteReports(const std::vector<Site>& sites,
                                             const SiteFolders& folders,
                                             std::vector<std::string>& problems) {
  // One state a site from the start, so a site skipped below keeps its default state and the later
  // ones keep their index.
  std::vector<ReportState> states(sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    std::string reason;
    const FolderHandle* folder = folders.Of(i, reason);
    if (folder == nullptr) continue;
    ReportInput input;
    switch (input.OpenIn(*folder, sites[i].ReportName, reason)) {
      case InputOpening::Opened:
        // Leaves only the switch and goes on to the reading below; the `continue` of the other
        // cases goes to the next site.
        break;
      case InputOpening::NoReport:
        continue;
      case InputOpening::Failed:
        problems.push_back("cannot read " + QuotedName(folders.ReportPathOf(i)) + ": " + reason);
        continue;
    }
    if (!ReadReportState(input, states[i], reason)) {
      // A reading that failed may have filled part of the state, so it is put back to the default
      // before the problem is noted.
      states[i] = {};
      problems.push_back("cannot read " + QuotedName(folders.ReportPathOf(i)) + ": " + reason);
    }
  }
  return states;
}

std::string CollectionMetrics(const CollectionFacts& facts, const std::vector<Site>& sites,
                              const std::vector<SiteResult>& results,
                              const std::vector<ReportState>& states,
                              std::span<const MetricLabel> everySeries) {
  // The shortest of the three sets the length: with 3 sites, 3 results and 2 states, 2 sites are
  // written, and the counts by outcome cover those 2 as well.
  const std::size_t count = std::min({sites.size(), results.size(), states.size()});
  std::vector<std::vector<MetricLabel>> labels;
  std::vector<StateMetrics> reports;
  for (std::size_t i = 0; i < count; ++i) labels.push_back(LabelsOf(sites[i]));
  // Each entry points into `states`, which therefore has to stay unchanged until
  // WriteStateFamilies is done.
  for (std::size_t i = 0; i < count; ++i) reports.push_back({labels[i], &states[i]});
  MetricsText text;
  // Set before the first family is written, so that the run's own samples, which pass no labels,
  // are covered too.
  text.OnEverySample(everySeries);
  const std::span<const SiteResult> ran(results.data(), count);
  WriteBuildInfo(text);
  WriteRunFamilies(text, facts, ran);
  WriteStateFamilies(text, "quorvane_site", "the site's report", reports);
  WriteSiteRunFamilies(text, labels, ran);
  return std::move(text.Text());
}

namespace {

// A site that calls in has no device of its own to name: its router comes to a listening port.
std::string OverviewDeviceOf(const Site& site, const SiteResult* result) {
  return site.CallsIn() ? "calls in" : DeviceOfSite(site, result);
}

}  // namespace

OverviewSites SitesOfTheOverview(const std::vector<Site>& all, const std::vector<Site>& collected,
                                 const std::vector<SiteResult>& results) {
  OverviewSites sites;
  for (const Site& site : all)
    sites[site.Report()] = {site.Name, OverviewDeviceOf(site, nullptr), {}, {}};
  // Replaces the entry made above for the same report, so a site not collected in this run keeps
  // its empty outcome and reason. Should two sites share a report, the later one stands.
  for (std::size_t i = 0; i < collected.size() && i < results.size(); ++i) {
    const SiteResult& result = results[i];
    const bool complete = result.Outcome == SiteResult::End::Complete;
    // A complete site gets no reason.
    sites[collected[i].Report()] = {collected[i].Name, OverviewDeviceOf(collected[i], &result),
                                    OutcomeName(result), complete ? "" : ReasonOfSite(result)};
  }
  return sites;
}

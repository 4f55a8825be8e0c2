// A collection for monitoring: the fleet's state in the Prometheus text format (quorvane-cli
// --collect --metrics FILE, for node_exporter's textfile collector). For each site of the run,
// labelled "site" as the sites file names it and "folder" where it has one: what its report's
// history says (report_data/report_metrics.h: its newest complete capture's time and
// findings, read from the end of the report, so from earlier runs too) and how this run went
// (its outcome, seconds, bytes and tries); for the run, its start, end and sites by outcome,
// and which program wrote them (quorvane_build_info). Every outcome the table of outcomes names
// has its sample, 0 where no site had it, as its words in snake_case (port_not_opened).
// Nothing is kept between runs: the reports are the history.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "collect/collection.h"
#include "collect/collection_json.h"
#include "collect/site_folders.h"
#include "collect/sites.h"
#include "report_data/overview/overview.h"
#include "report_data/report_state.h"
#include "text/metrics_text.h"

// The state of each site's report, read from its end in the site's held folder without
// following a link; a site without a report has the state of none. `problems` names each
// report that could not be read (its state then is none).
std::vector<ReportState> StatesOfSiteReports(const std::vector<Site>& sites,
                                             const SiteFolders& folders,
                                             std::vector<std::string>& problems);

// The metrics of the collection of `sites` (one result and one state each), every series also
// labelled by `everySeries` (--metrics-label: a shard's, so that shards share a folder).
std::string CollectionMetrics(const CollectionFacts& facts, const std::vector<Site>& sites,
                              const std::vector<SiteResult>& results,
                              const std::vector<ReportState>& states,
                              std::span<const MetricLabel> everySeries = {});

// The sites the overview of the collection's folder names, by their reports: every site of the
// sites file (`all`, of every shard), and how those collected in this run went (`collected`,
// with their `results`).
OverviewSites SitesOfTheOverview(const std::vector<Site>& all, const std::vector<Site>& collected,
                                 const std::vector<SiteResult>& results);

// The overview of many reports: a row for each report (its captures, its newest capture and
// what that showed, the findings of its newest complete capture), its page's name in the
// output folder, and the files that were no report or could not be read. The rows are made
// from each report's view model as the report is read, so that only the rows stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report_data/findings.h"
#include "report_data/text_output.h"
#include "report_data/view/view_model.h"

// After a collection: the site whose report a row is, as the sites file names it and its port
// (or how it calls in), and how it went in this run. All of it outside input.
struct OverviewSite {
  std::string Name;
  std::string Device;
  std::string Outcome;  // empty: not collected in this run (another shard's site)
  std::string Reason;   // the first line of why it failed; empty when complete
};

// The sites of a collection by their reports' paths below its folder ('/' between the names).
using OverviewSites = std::map<std::string, OverviewSite>;

struct OverviewRow {
  std::string Shown;  // the report's path below what was named, '/' between the names
  std::string Page;   // its page's file name in the output folder
  std::size_t Captures = 0;
  std::optional<CaptureSummary> Newest;
  std::string NewestOutcome;  // "complete", "failed in stage 3, 4 or 5"
  bool NewestComplete = false;
  // Of the newest complete capture: its entries, new and gone since the complete one before.
  std::optional<std::size_t> Entries;
  std::optional<std::size_t> New;
  std::size_t Gone = 0;
  std::vector<Finding> Findings;
  // Every capture's time (minutes since 1970; nothing when its date cannot exist) and whether
  // it is complete: the picture of captures over time.
  std::vector<std::pair<std::optional<std::int64_t>, bool>> CaptureTimes;
  // After a collection, the site of the report; nothing for a report of no site.
  std::optional<OverviewSite> Site;
};

struct OverviewSkipped {
  std::string Shown;
  std::string Reason;  // "no report: no block header in it", or why it could not be read
};

// The time of the newest capture, in seconds since 1970; nothing when its date cannot exist.
std::optional<std::int64_t> NewestSeconds(const OverviewRow& row);

// The row of a report whose view model was built.
OverviewRow RowOfReport(const ViewModel& model, std::string shown, std::string page);

// The rows in the order the overview lists them: reports whose newest capture is incomplete
// first, then those with findings, then the rest; in each, the longest unvisited first.
void OrderRows(std::vector<OverviewRow>& rows);

// Letters, digits, '.', '-' and '_': what a page's name made from a report's may hold as it is.
bool IsSafeInAName(char c);

// Page names that are safe on every system and unique among those given out: "report-" and
// the report's path with every character but letters, digits, '.', '-' and '_' as '_', then
// ".html" (a number before it where two would be one, case aside).
class PageNames {
 public:
  std::string For(const std::string& shown);

 private:
  std::set<std::string> Taken;  // lower case
};

// What the overview is of: the reports read, or the folder of a collection, whose rows also
// name their sites, and whose picture labels its rows by them.
enum class OverviewOf { Reports, Collection };

// The overview page: `title` names what was read (the names without their folders).
void WriteOverviewPage(const std::string& title, const std::vector<OverviewRow>& rows,
                       const std::vector<OverviewSkipped>& skipped, TextOutput& out,
                       OverviewOf of = OverviewOf::Reports);

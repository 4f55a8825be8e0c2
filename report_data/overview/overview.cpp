/*
 * Condenses a report's view model into one overview row, sorts such rows by how much they need
 * attention, and gives out page file names. A row's page name has to be given out before the row
 * is made, since the row only stores it. Sorting reads nothing but the rows, so it can run once
 * the models are gone.
 */
#include "report_data/overview/overview.h"

#include <algorithm>

#include "capture/calendar.h"
#include "report_data/capture_outcome.h"

namespace {

// Longer names are cut: a file name must stay well under every system's limit.
constexpr std::size_t kLongestPageStem = 120;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// 0 for reports whose newest capture is incomplete, 1 with findings, 2 for the rest.
int GroupOf(const OverviewRow& row) {
  // A report without captures lands here too, as NewestComplete starts out false.
  if (!row.NewestComplete) return 0;
  return row.Findings.empty() ? 2 : 1;
}

}  // namespace

bool IsSafeInAName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

std::optional<std::int64_t> NewestSeconds(const OverviewRow& row) {
  if (!row.Newest || !row.Newest->Time) return std::nullopt;
  return SecondsSinceEpoch(*row.Newest->Time);
}

OverviewRow RowOfReport(const ViewModel& model, std::string shown, std::string page) {
  OverviewRow row;
  row.Shown = std::move(shown);
  row.Page = std::move(page);
  row.Captures = model.Captures.size();
  for (const CaptureSummary& capture : model.Captures) {
    row.CaptureTimes.emplace_back(capture.Time ? MinutesSinceEpoch(*capture.Time) : std::nullopt,
                                  capture.Complete);
  }
  if (!model.Newest.empty()) {
    const CaptureDetail& newest = *model.Newest.back();
    row.Newest = newest.Summary;
    row.NewestComplete = newest.Summary.Complete;
    row.NewestOutcome = OutcomeInWords(newest.Summary.Complete, newest.EndedInGroup);
  }
  // This capture may be older than the newest one. Without it Entries and New stay empty, which
  // the page shows as a dash and not as zero.
  if (model.LastComplete) {
    const CaptureDetail& complete = *model.LastComplete;
    row.Entries = complete.Audit.size();
    row.New = complete.Health.NewSinceBefore;
    row.Findings = complete.Health.Findings;
    row.Gone = complete.Health.GoneLines.size();
  }
  return row;
}

void OrderRows(std::vector<OverviewRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const OverviewRow& a, const OverviewRow& b) {
    if (GroupOf(a) != GroupOf(b)) return GroupOf(a) < GroupOf(b);
    // The longest unvisited first; a capture whose date cannot exist before all.
    const auto ta = NewestSeconds(a);
    const auto tb = NewestSeconds(b);
    // Two missing times compare equal and fall through to the name, which keeps the ordering
    // strict as the sort requires.
    if (ta != tb) return !ta || (tb && *ta < *tb);
    return a.Shown < b.Shown;
  });
}

std::string PageNames::For(const std::string& shown) {
  std::string stem = "report-";
  for (const char c : shown) stem.push_back(IsSafeInAName(c) ? c : '_');
  if (stem.size() > kLongestPageStem) stem.resize(kLongestPageStem);
  std::string name = stem + ".html";
  // "a/b" and "a_b" both give "report-a_b.html", so the second becomes "report-a_b~2.html". No
  // stem can contain '~', so a numbered name never equals another report's plain one.
  for (unsigned n = 2; !Taken.insert(Lower(name)).second; ++n) {
    name = stem + "~" + std::to_string(n) + ".html";
  }
  return name;
}

/*
 * Builds the table as rows of text cells first and lines them up afterwards, because a column's
 * width is known only when every row is there. Site i is paired with result i, and the rows end
 * with the shorter of the two lists. The reason column appears only if at least one site has a
 * reason to show.
 */
#include "app/result_table.h"

#include <algorithm>
#include <string_view>

#include "app/progress_line.h"
#include "capture/capture_stages.h"
#include "text/grouped_number.h"
#include "text/quoted_name.h"

std::string StageOfSeven(std::size_t stage) {
  return std::to_string(stage) + "/" + std::to_string(kStageCount);
}

std::string FirstLineOfReason(const SiteResult& result) { return TextCut(ReasonOfSite(result)); }

std::vector<std::string> ResultTable(const std::vector<Site>& sites,
                                     const std::vector<SiteResult>& results) {
  std::vector<std::vector<std::string>> cells = {
      {"site", "outcome", "stage", "bytes", "time", "tries", "report"}};
  bool reasons = false;
  for (std::size_t i = 0; i < sites.size() && i < results.size(); ++i) {
    const SiteResult& r = results[i];
    // A result without a report path of its own shows the path its site would give.
    cells.push_back({QuotedNameCut(sites[i].Name), OutcomeName(r), StageOfSeven(r.StageReached),
                     GroupedNumber(r.Bytes), ClockTime(r.Milliseconds), std::to_string(r.Tries),
                     QuotedNameCut(r.ReportPath.empty() ? sites[i].Report() : r.ReportPath,
                                   kLongestShownPath)});
    // Why a site failed, as far as the first line of the reason tells it.
    if (r.Outcome != SiteResult::End::Complete) {
      cells.back().push_back(FirstLineOfReason(r));
      reasons = reasons || !cells.back().back().empty();
    }
  }
  if (reasons) cells.front().push_back("reason");
  // The heading sets the number of columns, 7 or 8. Complete sites gain an empty reason cell, and
  // empty reasons are dropped when there is no such column; `widths` has one entry per heading, so
  // a longer row would index past its end.
  for (auto& row : cells) row.resize(cells.front().size());
  std::vector<std::size_t> widths(cells.front().size(), 0);
  // Counts the bytes that begin a UTF-8 character: a two-byte letter takes one place, where size()
  // would pad it one short.
  const auto width = [](const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], width(row[c]));
  }
  std::vector<std::string> lines;
  for (const auto& row : cells) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Numbers to the right, words to the left; nothing after the last column.
      const std::size_t pad = widths[c] - width(row[c]);
      // Bytes, time and tries; a column put in before them moves these indexes.
      const bool number = c == 3 || c == 4 || c == 5;
      if (number) line.append(pad, ' ');
      line += row[c];
      if (c + 1 < row.size()) {
        if (!number) line.append(pad, ' ');
        line += "  ";
      }
    }
    // A site without a reason, when others have one, ends at its report.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

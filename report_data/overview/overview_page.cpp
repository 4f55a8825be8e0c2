// The overview page of many reports: a table of them in the order that needs a visit first,
// with a filter and sortable columns, a picture of every report's captures over time, and what
// was passed over. Self-contained like a report's page: the same style and script, admitted by
// their hashes, nothing loaded.
#include <algorithm>

#include "capture/calendar.h"
#include "report_data/overview/overview.h"
#include "report_data/view/svg_path.h"
#include "report_data/view/view_page.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

constexpr std::int64_t kLeft = 10, kWidth = 940, kTop = 8, kPlotHeight = 300;
constexpr std::int64_t kAxis = kTop + kPlotHeight + 4;

std::string Number(std::size_t value) {
  return "<td class=\"number\" data-key=\"" + std::to_string(value) + "\">" + GroupedNumber(value) +
         "</td>";
}

std::string NumberOrDash(const std::optional<std::size_t>& value) {
  return value ? Number(*value) : std::string("<td class=\"number\" data-key=\"-1\">-</td>");
}

std::string FindingsText(const OverviewRow& row) {
  if (!row.Entries) return "-";
  if (row.Findings.empty()) return "none";
  std::string text;
  for (const Finding& finding : row.Findings) {
    if (!text.empty()) text += ", ";
    text += std::string(FindingCodeName(finding.Code)) + " " + GroupedNumber(finding.Count);
  }
  return text;
}

void WriteRow(const OverviewRow& row, std::string& html) {
  const char* state = !row.NewestComplete    ? "incomplete"
                      : row.Findings.empty() ? "fine"
                                             : "findings";
  html.assign("<tr data-state=\"");
  html += state;
  html += "\"><td class=\"mono\"><a href=\"" + HtmlAttribute(row.Page) + "\">" +
          HtmlText(row.Shown) + "</a></td>" + Number(row.Captures);
  html += "<td data-key=\"" + std::to_string(NewestSeconds(row).value_or(-1)) + "\">" +
          (row.Newest ? HtmlText(ShownTime(*row.Newest)) : std::string("-")) + "</td>";
  html += "<td>" + HtmlText(row.NewestOutcome) + "</td>" + NumberOrDash(row.Entries) +
          NumberOrDash(row.New) +
          (row.Entries ? Number(row.Gone)
                       : std::string("<td class=\"number\" data-key=\"-1\">-</td>")) +
          "<td>" + HtmlText(FindingsText(row)) + "</td></tr>\n";
}

void WriteReportsSection(const std::vector<OverviewRow>& rows, TextOutput& out) {
  std::size_t captures = 0;
  std::size_t incomplete = 0;
  std::size_t withFindings = 0;
  for (const OverviewRow& row : rows) {
    captures += row.Captures;
    incomplete += row.NewestComplete ? 0 : 1;
    withFindings += row.NewestComplete && !row.Findings.empty() ? 1 : 0;
  }
  out.Write(
      "<section id=\"reports\" data-noun=\"reports\">\n<h2>Reports</h2>\n<p>" +
      Plural(rows.size(), "report", "reports") + ", " + Plural(captures, "capture", "captures") +
      "; " +
      Plural(incomplete, "report whose newest capture is", "reports whose newest capture is") +
      " incomplete, " + Plural(withFindings, "with findings", "with findings") +
      ". Listed so: the incomplete first, then those with findings, then the rest; in "
      "each, the longest unvisited first.</p>\n");
  out.Write(
      "<div class=\"controls\" hidden>\n<label>Filter <input type=\"search\" name=\"filter\" "
      "placeholder=\"any column\" aria-label=\"Filter the reports\"></label>\n</div>\n"
      "<p class=\"shown\" aria-live=\"polite\">Showing all " +
      GroupedNumber(rows.size()) + " reports.</p>\n<div class=\"scroll\">\n<table>\n<thead><tr>");
  static constexpr const char* kColumns[] = {"Report",  "Captures", "Newest capture", "Outcome",
                                             "Entries", "New",      "Gone",           "Findings"};
  for (const char* column : kColumns) {
    out.Write(std::string("<th scope=\"col\"><button type=\"button\">") + column +
              "</button></th>");
  }
  out.Write("</tr></thead>\n<tbody>\n");
  std::string html;
  for (const OverviewRow& row : rows) {
    WriteRow(row, html);
    out.Write(html);
  }
  out.Write("</tbody>\n</table>\n</div>\n</section>\n");
}

// A row for each report in the table's order, a mark for each capture at its time.
void WriteOverTimeSection(const std::vector<OverviewRow>& rows, TextOutput& out) {
  out.Write("<section id=\"over-time\">\n<h2>Captures over time</h2>\n");
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  std::size_t undated = 0;
  for (const OverviewRow& row : rows) {
    for (const auto& [at, complete] : row.CaptureTimes) {
      if (!at) {
        ++undated;
        continue;
      }
      first = first ? std::min(*first, *at) : *at;
      last = last ? std::max(*last, *at) : *at;
    }
  }
  if (!first) {
    out.Write("<p>No capture with a date that can exist: nothing to draw.</p>\n</section>\n");
    return;
  }
  std::int64_t from = *first;
  std::int64_t to = *last;
  if (to - from < kMinutesPerDay) {
    from -= kMinutesPerDay / 2;
    to += kMinutesPerDay / 2;
  }
  const auto count = static_cast<std::int64_t>(rows.size());
  const std::int64_t rowHeight = std::max<std::int64_t>(1, kPlotHeight / count);
  const auto x = [&](std::int64_t minutes) {
    return kLeft + (minutes - from) * kWidth / (to - from);
  };
  SvgPath complete;
  SvgPath incomplete;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t y = kTop + i * kPlotHeight / count;
    for (const auto& [at, whole] : rows[static_cast<std::size_t>(i)].CaptureTimes) {
      if (!at) continue;
      if (whole) {
        complete.MoveTo(x(*at), y).Vertical(rowHeight);
      } else {
        // A cut-short capture: a cross, not only another colour.
        incomplete.MoveTo(x(*at) - 2, y)
            .Line(4, rowHeight)
            .MoveTo(x(*at) + 2, y)
            .Line(-4, rowHeight);
      }
    }
  }
  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + std::to_string(kLeft + kWidth + 10) + " " +
                    std::to_string(kAxis + 30) +
                    "\" role=\"img\" aria-labelledby=\"over-time-caption\">\n";
  svg += SvgRect("lane", kLeft, kTop, kWidth, kPlotHeight) + "\n";
  svg += complete.Element("tick");
  svg += incomplete.Element("series");
  svg += SvgPath().MoveTo(kLeft, kAxis).Horizontal(kWidth).Element("axis");
  for (const AxisTick& tick : TicksOver(from, to)) {
    const std::int64_t at = x(tick.Minutes);
    svg += SvgPath().MoveTo(at, kAxis).Vertical(5).Tag("axis") +
           SvgText(at, kAxis + 18, HtmlText(tick.Label), "middle") + "\n";
  }
  svg += "</svg>\n<figcaption id=\"over-time-caption\">Every capture of the " +
         Plural(rows.size(), "report", "reports") + " from " + DateText(*first) + " to " +
         DateText(*last) +
         ", a row for each report in the order of the table above (the top row "
         "is its first)." +
         (undated > 0 ? " " +
                            Plural(undated, "capture has a date that cannot exist and is",
                                   "captures have dates that cannot exist and are") +
                            " not drawn."
                      : std::string()) +
         "</figcaption>\n</figure>\n";
  out.Write(svg);
  out.Write(
      "<ul class=\"legend\"><li class=\"k-tick\">a complete capture</li><li "
      "class=\"k-series\">a capture cut short (a cross)</li></ul>\n</section>\n");
}

void WriteSkippedSection(const std::vector<OverviewSkipped>& skipped, TextOutput& out) {
  out.Write("<section id=\"skipped\">\n<h2>Passed over</h2>\n");
  if (skipped.empty()) {
    out.Write("<p>Nothing: every file found was read as a report.</p>\n</section>\n");
    return;
  }
  std::string list = "<p>" + Plural(skipped.size(), "file was", "files were") +
                     " no report or could not be read:</p>\n<ul>\n";
  for (const OverviewSkipped& file : skipped) {
    list += "<li><span class=\"mono\">" + HtmlText(file.Shown) +
            "</span>: " + HtmlText(file.Reason) + "</li>\n";
  }
  out.Write(list + "</ul>\n</section>\n");
}

}  // namespace

void WriteOverviewPage(const std::string& title, const std::vector<OverviewRow>& rows,
                       const std::vector<OverviewSkipped>& skipped, TextOutput& out) {
  WritePageHead(title + " - Quorvane overview", out);
  out.Write("<body>\n<header>\n<h1>Reports: " + HtmlText(title) + "</h1>\n");
  out.Write(
      "<nav aria-label=\"Sections\"><ul><li><a href=\"#reports\">Reports</a></li><li><a "
      "href=\"#over-time\">Captures over time</a></li><li><a href=\"#skipped\">Passed "
      "over</a></li></ul></nav>\n</header>\n<main>\n");
  WriteReportsSection(rows, out);
  WriteOverTimeSection(rows, out);
  WriteSkippedSection(skipped, out);
  WritePageEnd(out);
}

// The overview page of many reports: a table of them in the order that needs a visit first,
// with a filter and sortable columns, a picture of every report's captures over time, and what
// was passed over. Self-contained like a report's page: the same style and script, admitted by
// their hashes, nothing loaded.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "capture/calendar.h"
#include "report_data/overview/overview.h"
#include "report_data/view/svg_path.h"
#include "report_data/view/view_assets.h"
#include "report_data/view/view_page.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"
#include "text/utf8.h"

namespace {

constexpr std::int64_t kLeft = 10, kWidth = 940, kTop = 8, kPlotHeight = 300;

// The picture of a collection's captures labels each row by its site, at the left: a row is at
// least as tall as a label, and the longest labels are cut.
constexpr std::int64_t kLabelWidth = 200;
constexpr std::int64_t kLabelledRowHeight = 14;
constexpr std::size_t kLongestLabel = 32;  // characters

// Where the picture's plot lies.
struct OverTimeLayout {
  std::int64_t Left = kLeft;
  std::int64_t Width = kWidth;
  std::int64_t PlotHeight = kPlotHeight;
  std::int64_t Axis() const { return kTop + PlotHeight + 4; }
};

// The reports' table is made of rows that the browser lays out a chunk at a time, as they come
// into view: an overview of ten thousand reports opens about as fast as one of a hundred.
constexpr std::size_t kRowsInAChunk = 200;

std::string Cell(const std::string& html, const char* cssClass = nullptr) {
  std::string cell = "<div role=\"cell\"";
  if (cssClass != nullptr) cell += std::string(" class=\"") + cssClass + "\"";
  return cell + ">" + html + "</div>";
}

std::string Number(std::size_t value) { return Cell(GroupedNumber(value), "number"); }

std::string NumberOrDash(const std::optional<std::size_t>& value) {
  return value ? Number(*value) : Cell("-", "number");
}

std::string FindingsText(const OverviewRow& row) {
  return row.Entries ? FindingsInBrief(row.Findings) : "-";
}

bool IsSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool IsHostCharacter(char c) { return IsSchemeCharacter(c) || c == '_' || c == '~' || c == '%'; }

// Where the host and port that start at `at` end: "[::1]:7001", "box.example:4001", "h".
std::size_t EndOfHostAndPort(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '[') {
    const std::size_t close = text.find(']', at);
    at = close == std::string_view::npos ? text.size() : close + 1;
  } else {
    while (at < text.size() && IsHostCharacter(text[at])) ++at;
    // A dot that ends a sentence is not the host's.
    while (at > 0 && text[at - 1] == '.') --at;
  }
  if (at + 1 < text.size() && text[at] == ':' && text[at + 1] >= '0' && text[at + 1] <= '9') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  return at;
}

// Outside input as element text, every hiding character shown, and each address in it kept
// whole: a line may break after its "scheme://" and after its host and port, never inside
// them (a port split from its host reads as another).
std::string HtmlWithAddressesWhole(std::string_view text) {
  std::string html;
  std::size_t done = 0;
  for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", mark + 3)) {
    std::size_t scheme = mark;
    while (scheme > done && IsSchemeCharacter(text[scheme - 1])) --scheme;
    if (scheme == mark) continue;
    std::size_t end = EndOfHostAndPort(text, mark + 3);
    // The mark after it stays with it ("...:7009: connection refused").
    if (end < text.size() && std::string_view(":.,;)").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    html += HtmlUnhiddenText(text.substr(done, scheme - done));
    html += "<span class=\"whole\">" + HtmlUnhiddenText(text.substr(scheme, mark + 3 - scheme)) +
            "</span><wbr><span class=\"whole\">" +
            HtmlUnhiddenText(text.substr(mark + 3, end - mark - 3)) + "</span>";
    done = end;
    mark = end > 3 ? end - 3 : end;
  }
  return html + HtmlUnhiddenText(text.substr(done));
}

// What a sites file or a device server said: outside input, every hiding character shown.
std::string TextOrDash(const std::string& text) {
  return text.empty() ? "-" : HtmlWithAddressesWhole(text);
}

// The site of the row, its device, and this run's outcome with its reason beneath it.
std::string SiteCells(const OverviewRow& row) {
  if (!row.Site) return Cell("-") + Cell("-") + Cell("-");
  const OverviewSite& site = *row.Site;
  std::string run = TextOrDash(site.Outcome);
  if (!site.Reason.empty()) {
    run += "<span class=\"reason\">" + HtmlWithAddressesWhole(site.Reason) + "</span>";
  }
  return Cell(HtmlUnhiddenText(site.Name)) + Cell(TextOrDash(site.Device), "mono") + Cell(run);
}

// The name a row of the picture is labelled by: its site's, else its report's; cut to a length.
std::string LabelOf(const OverviewRow& row) {
  const std::string& name = row.Site ? row.Site->Name : row.Shown;
  std::size_t at = 0;
  for (std::size_t characters = 0; at < name.size() && characters < kLongestLabel; ++characters) {
    unsigned code = 0;
    const std::size_t length = Utf8CharacterAt(name, at, code);
    at += length == 0 ? 1 : length;
  }
  return at < name.size() ? name.substr(0, at) + "\xE2\x80\xA6" : name;
}

void WriteRow(const OverviewRow& row, OverviewOf of, std::string& html) {
  const char* state = !row.NewestComplete    ? "incomplete"
                      : row.Findings.empty() ? "fine"
                                             : "findings";
  html.assign("<div role=\"row\" data-state=\"");
  html += state;
  html += "\">";
  if (of == OverviewOf::Collection) html += SiteCells(row);
  html +=
      Cell("<a href=\"" + HtmlAttribute(row.Page) + "\">" + HtmlText(row.Shown) + "</a>", "mono") +
      Number(row.Captures);
  // The time as shown sorts as time: the year first, every field of a fixed width.
  html += Cell(row.Newest ? HtmlText(ShownTime(*row.Newest)) : std::string("-"));
  html += Cell(HtmlText(row.NewestOutcome)) + NumberOrDash(row.Entries) + NumberOrDash(row.New) +
          (row.Entries ? Number(row.Gone) : Cell("-", "number")) +
          Cell(HtmlText(FindingsText(row))) + "</div>\n";
}

void WriteReportsSection(const std::vector<OverviewRow>& rows, OverviewOf of, TextOutput& out) {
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
      GroupedNumber(rows.size()) +
      " reports.</p>\n<div class=\"scroll\">\n<div class=\"grid\" role=\"table\" "
      "aria-label=\"Reports\">\n<div role=\"rowgroup\" class=\"head\"><div role=\"row\">");
  if (of == OverviewOf::Collection) {
    for (const char* column : {"Site", "Device", "This run"}) {
      out.Write(std::string("<div role=\"columnheader\"><button type=\"button\">") + column +
                "</button></div>");
    }
  }
  static constexpr const char* kColumns[] = {"Report",  "Captures", "Newest capture", "Outcome",
                                             "Entries", "New",      "Gone",           "Findings"};
  static constexpr bool kNumbers[] = {false, true, false, false, true, true, true, false};
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    out.Write(std::string("<div role=\"columnheader\"") + (kNumbers[i] ? " class=\"number\"" : "") +
              "><button type=\"button\">" + kColumns[i] + "</button></div>");
  }
  out.Write("</div></div>\n");
  std::string html;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i % kRowsInAChunk == 0) out.Write("<div role=\"rowgroup\" class=\"chunk\">\n");
    WriteRow(rows[i], of, html);
    out.Write(html);
    if (i % kRowsInAChunk == kRowsInAChunk - 1 || i + 1 == rows.size()) out.Write("</div>\n");
  }
  out.Write("</div>\n</div>\n</section>\n");
}

// The labels of the picture's rows, right-aligned before the plot, each in the middle of its row.
std::string RowLabels(const std::vector<OverviewRow>& rows, const OverTimeLayout& layout,
                      std::int64_t rowHeight) {
  std::string labels;
  const auto count = static_cast<std::int64_t>(rows.size());
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t y = kTop + i * layout.PlotHeight / count + rowHeight / 2 + 4;
    labels += SvgText(layout.Left - 6, y,
                      HtmlUnhiddenText(LabelOf(rows[static_cast<std::size_t>(i)])), "end") +
              "\n";
  }
  return labels;
}

// A row for each report in the table's order, a mark for each capture at its time; after a
// collection each row labelled by its site.
void WriteOverTimeSection(const std::vector<OverviewRow>& rows, OverviewOf of, TextOutput& out) {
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
  // The captures' own span, a tenth of it (a minute at least) to spare at either end, so that
  // a run of two minutes is drawn over minutes, not a day.
  const std::int64_t spare = std::max<std::int64_t>(1, (to - from) / 10);
  from -= spare;
  to += spare;
  const auto count = static_cast<std::int64_t>(rows.size());
  const bool labelled = of == OverviewOf::Collection;
  OverTimeLayout layout;
  if (labelled) {
    layout.Left = kLeft + kLabelWidth;
    layout.Width = kWidth - kLabelWidth;
    layout.PlotHeight = std::max(kPlotHeight, count * kLabelledRowHeight);
  }
  const std::int64_t axis = layout.Axis();
  const std::int64_t rowHeight = std::max<std::int64_t>(1, layout.PlotHeight / count);
  const auto x = [&](std::int64_t minutes) {
    return layout.Left + (minutes - from) * layout.Width / (to - from);
  };
  SvgPath complete;
  SvgPath incomplete;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t y = kTop + i * layout.PlotHeight / count;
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
                    std::to_string(axis + 30) +
                    "\" role=\"img\" aria-labelledby=\"over-time-caption\">\n";
  svg += SvgRect("lane", layout.Left, kTop, layout.Width, layout.PlotHeight) + "\n";
  if (labelled) svg += RowLabels(rows, layout, rowHeight);
  svg += complete.Element("tick");
  svg += incomplete.Element("series");
  svg += SvgPath().MoveTo(layout.Left, axis).Horizontal(layout.Width).Element("axis");
  for (const AxisTick& tick : TicksOver(from, to)) {
    const std::int64_t at = x(tick.Minutes);
    svg += SvgPath().MoveTo(at, axis).Vertical(5).Tag("axis");
    // A label that would run past the picture's edge is left out; its tick stays.
    if (at - 40 >= 0 && at + 40 <= kLeft + kWidth + 10) {
      svg += SvgText(at, axis + 18, HtmlText(tick.Label), "middle");
    }
    svg += "\n";
  }
  svg += "</svg>\n<figcaption id=\"over-time-caption\">Every capture of the " +
         Plural(rows.size(), "report", "reports") + " from " + DateText(*first) + " to " +
         DateText(*last) +
         ", a row for each report in the order of the table above (the top row "
         "is its first)" +
         (labelled ? ", labelled by its site (or, of no site, by its report)." : ".") +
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
                       const std::vector<OverviewSkipped>& skipped, TextOutput& out,
                       OverviewOf of) {
  if (of == OverviewOf::Collection) {
    WritePageHead(title + " - Quorvane overview", out, kCollectionStyle, kCollectionStyleHash);
    out.Write("<body class=\"collection\">\n");
  } else {
    WritePageHead(title + " - Quorvane overview", out);
    out.Write("<body>\n");
  }
  out.Write("<header>\n<h1>Reports: " + HtmlText(title) + "</h1>\n");
  out.Write(
      "<nav aria-label=\"Sections\"><ul><li><a href=\"#reports\">Reports</a></li><li><a "
      "href=\"#over-time\">Captures over time</a></li><li><a href=\"#skipped\">Passed "
      "over</a></li></ul></nav>\n</header>\n<main>\n");
  WriteReportsSection(rows, of, out);
  WriteOverTimeSection(rows, of, out);
  WriteSkippedSection(skipped, out);
  WritePageEnd(out);
}

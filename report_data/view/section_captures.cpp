// #captures: every capture of the file, from the first to the last: a chart of their
// characters and audit entries, and a table, newest first.
#include "report_data/view/scale.h"
#include "report_data/view/svg_path.h"
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

using L = CapturesChartLayout;
// Dots on the line of entries only where there is room for them.
constexpr std::int64_t kMostDotted = 120;

// Draws both graphs from the history's bars and returns the svg element still open, for the caller
// to close before the caption. The captures must not be empty, because the time labels read the
// first and the last of them.
std::string Chart(const ViewModel& model) {
  const HistoryModel& highs = model.History;
  const auto count = static_cast<std::int64_t>(highs.Bars.size());
  const LinearScale x(0, count, L::Left, L::Width);
  // With 200 bars a unit is 880 / 200 = 4 wide, so a bar is 3 wide with a gap of 1. From 294 bars
  // on the width stays at 1, the least that Step gives.
  const std::int64_t barWidth = x.Step(1);
  // The highest bar fills the whole height of 70: with a most of 700, a count of 350 is 350 * 70 /
  // 700 = 35 high. If the most is 0, the scale's span is still 1, so nothing is divided by zero.
  const LinearScale characters(0, static_cast<std::int64_t>(highs.MostCharacters), 0, L::Height);
  const LinearScale entries(0, static_cast<std::int64_t>(highs.MostEntries), 0, L::Height);
  const std::int64_t entriesTop = L::EntriesTop;
  const std::int64_t bottom = L::Bottom;
  SvgPath bars;
  SvgPath line;
  SvgPath dots;
  for (std::int64_t i = 0; i < count; ++i) {
    const HistoryBar& c = highs.Bars[static_cast<std::size_t>(i)];
    const std::int64_t height = characters.Extent(static_cast<std::int64_t>(c.Characters));
    // The picture's y grows downwards, so a bar of height 35 starts at 80 - 35 = 45 and ends on
    // the base line at 80. A count too small for one unit rounds down to 0 and draws no bar.
    if (height > 0) bars.Rectangle(x(i), 10 + L::Height - height, barWidth, height);
    // The line has its own base at 106 + 70 = 176, equal to bottom, where a count of 0 lies.
    const std::int64_t y =
        entriesTop + L::Height - entries.Extent(static_cast<std::int64_t>(c.AuditEntries));
    const std::int64_t middle = x(i) + barWidth / 2;
    // A path has to begin with a move; the later points are joined to the one before.
    if (i == 0) {
      line.MoveTo(middle, y);
    } else {
      line.LineTo(middle, y);
    }
    // A dot is a stroke 4 long and 4 thick, begun 2 to the left so that it is centred on the
    // line's point.
    if (count <= kMostDotted) dots.MoveTo(middle - 2, y).Horizontal(4);
  }
  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + std::to_string(L::Left + L::Width + 20) +
                    " " + std::to_string(bottom + 24) +
                    "\" role=\"img\" aria-labelledby=\"captures-caption\">\n";
  svg +=
      SvgText(0, 20, GroupedNumber(highs.MostCharacters)) + SvgText(0, 10 + L::Height, "0") + "\n";
  svg += SvgText(0, entriesTop + 10, GroupedNumber(highs.MostEntries)) + SvgText(0, bottom, "0") +
         "\n";
  svg += bars.Element("bar");
  svg += line.Tag("series") + "\n";
  svg += dots.Element("series", " stroke-width=\"4\"");
  // One path holds both base lines, the bars' at 80 and the entries' at 176.
  svg += SvgPath()
             .MoveTo(L::Left, 10 + L::Height)
             .Horizontal(L::Width)
             .MoveTo(L::Left, bottom)
             .Horizontal(L::Width)
             .Element("axis");
  // The last time is anchored at its end, so it runs leftwards from the right edge of the graph
  // instead of out of the picture.
  svg +=
      SvgText(L::Left, bottom + 18, HtmlText(ShownTime(model.Captures.front()))) +
      SvgText(L::Left + L::Width, bottom + 18, HtmlText(ShownTime(model.Captures.back())), "end") +
      "\n";
  return svg;
}

// "erased 3, duplicate 1" of a complete capture; "-" of one cut short.
std::string FindingsOf(const CaptureSummary& capture) {
  return capture.Complete ? FindingsInBrief(capture.Findings) : "-";
}

// The captures older than those listed, in one row: how many, when, and how they went.
std::string EarlierCaptures(const ViewModel& model, std::size_t earlier) {
  // The counts come ready from the history and must cover the same captures as `earlier`, or the
  // number of incomplete ones, got by subtraction, is off.
  const std::size_t complete = model.History.EarlierComplete;
  const std::size_t withFindings = model.History.EarlierWithFindings;
  // `earlier` is at least 1 here, since the capture at earlier - 1 is read: for 20 earlier
  // captures the times are those of indexes 0 and 19. The number cell and the one spanning six
  // make up the table's seven columns.
  return "<tr class=\"earlier\"><td class=\"number\">1 to " + GroupedNumber(earlier) +
         "</td><td colspan=\"6\">" + GroupedNumber(earlier) + " earlier captures, " +
         HtmlText(ShownTime(model.Captures.front())) + " to " +
         HtmlText(ShownTime(model.Captures[earlier - 1])) + ": " + GroupedNumber(complete) +
         " complete, " + GroupedNumber(earlier - complete) + " incomplete, " +
         GroupedNumber(withFindings) +
         " with findings (not listed one by one; the data of "
         "--read --json, --jsonl and --csv carry every capture)</td></tr>\n";
}

}  // namespace

void WriteCapturesSection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"captures\">\n<h2>All captures</h2>\n");
  // Chart and the table's last row read the first capture, so an empty list has to end here.
  if (model.Captures.empty()) {
    out.Write("<p>None.</p>\n</section>\n");
    return;
  }
  // When bars stand for several captures the caption has to say so, as a bar then shows a highest
  // value and not one capture's.
  const std::string each = model.History.OneBarACapture
                               ? "Each capture of the file"
                               : "The " + GroupedNumber(model.Captures.size()) +
                                     " captures of the file, each bar the highest of the captures "
                                     "it stands for,";
  out.Write(Chart(model) + "</svg>\n<figcaption id=\"captures-caption\">" + each +
            " from the first to the last: its characters (bars, above) and its audit entries "
            "(line, below).</figcaption>\n</figure>\n");
  out.Write(
      "<ul class=\"legend\"><li class=\"k-bar\">characters of the reply lines</li><li "
      "class=\"k-series\">audit entries</li></ul>\n");
  out.Write(
      "<div class=\"scroll\">\n<table>\n<thead><tr><th scope=\"col\" class=\"number\">#</th><th "
      "scope=\"col\">Time (UTC)</th><th scope=\"col\">Outcome</th><th scope=\"col\" "
      "class=\"number\">Characters</th><th scope=\"col\" class=\"number\">Audit entries</th><th "
      "scope=\"col\" class=\"number\">New entries</th><th scope=\"col\">Findings</th></tr>"
      "</thead>\n<tbody>\n");
  std::string row;
  // The smaller of the two keeps the reverse iterator below from running past the first capture.
  const std::size_t listed = std::min(model.Captures.size(), kMostCapturesListed);
  for (auto c = model.Captures.rbegin();
       c != model.Captures.rbegin() + static_cast<std::ptrdiff_t>(listed); ++c) {
    // A dash marks a value that does not apply, unlike a 0 that was counted: the audit entries of
    // an incomplete capture, or new entries where the capture carries no such number.
    row = "<tr><td class=\"number\">" + std::to_string(c->Number) + "</td><td>" +
          HtmlText(ShownTime(*c)) + "</td><td>" +
          (c->Complete ? "complete" : "incomplete (no audit section)") +
          "</td><td class=\"number\">" + GroupedNumber(c->Characters) +
          "</td><td class=\"number\">" + (c->Complete ? GroupedNumber(c->AuditEntries) : "-") +
          "</td><td class=\"number\">" + (c->NewEntries ? GroupedNumber(*c->NewEntries) : "-") +
          "</td><td>" + FindingsOf(*c) + "</td></tr>\n";
    out.Write(row);
  }
  // What the loop left out is the oldest part of the list, so its row closes the table.
  if (listed < model.Captures.size())
    out.Write(EarlierCaptures(model, model.Captures.size() - listed));
  out.Write("</tbody>\n</table>\n</div>\n</section>\n");
}

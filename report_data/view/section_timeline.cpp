// #timeline: every entry of the newest complete capture on a time axis, a lane per direction,
// with bars above that count the entries over time. Entries with a time finding (erased
// memory, a time that cannot exist, a date after the capture) lie beyond a break at the
// right edge, so that one entry of 2099 or 2255 does not squeeze years into a corner.
#include <array>

#include "capture/calendar.h"
#include "report_data/view/scale.h"
#include "report_data/view/svg_path.h"
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

using L = TimelineLayout;

// The order has to match LaneOf in view_model.cpp, which gives In 0, Out 1 and Neither 2. A
// point's Lane indexes arrays sized from this one, and the lane labels are read from it, so a
// change on one side alone would put entries under the wrong direction.
constexpr std::array<AuditDirection, 3> kLanes = {AuditDirection::In, AuditDirection::Out,
                                                  AuditDirection::Neither};

std::string Moment(std::int64_t minutes) {
  return DateText(minutes) + " " + TimeOfDayText(minutes);
}

std::int64_t LaneTop(std::size_t lane) {
  return L::LanesTop + static_cast<std::int64_t>(lane) * L::LaneHeight;
}

// The entries beyond the break, spread over their room, and the break's mark across the lanes
// and the axis.
std::string BeyondTheBreak(const TimelineModel& t, std::int64_t axisEnd) {
  // The mark stands in the middle of the gap that Picture leaves after the end of the axis.
  const std::int64_t breakAt = axisEnd + L::BreakGap / 2;
  const std::int64_t room = L::Left + L::Width - L::BeyondWidth;
  std::string svg;
  SvgPath mark;
  // Two parallel strokes, 6 units apart. Each is drawn twice, once rising from the top of the
  // lanes and once crossing the axis from 6 below it to 6 above.
  for (const std::int64_t x : {breakAt - 4, breakAt + 2}) {
    mark.MoveTo(x - 3, L::LanesTop).Line(6, -8).MoveTo(x - 3, L::Axis + 6).Line(6, -12);
  }
  svg += mark.Element("break");
  std::array<SvgPath, kLanes.size()> ticks;
  SvgPath fresh;
  // Each entry in the middle of its share of the room.
  const auto count = static_cast<std::int64_t>(t.Beyond.size());
  // The room is cut into half shares and entry i takes the odd mark 2i + 1. Three entries stand at
  // 1, 3 and 5 sixths, so none touches the break or the right edge. Picture calls this with at
  // least one entry, which keeps the scale's range from being empty.
  const LinearScale share(0, 2 * count, room, L::BeyondWidth);
  for (std::int64_t i = 0; i < count; ++i) {
    const BeyondPoint& p = t.Beyond[static_cast<std::size_t>(i)];
    const std::int64_t at = share(2 * i + 1);
    ticks[p.Lane].MoveTo(at, LaneTop(p.Lane) + 4).Vertical(L::LaneHeight - 8);
    // A triangle standing on its tip: the tip is one unit above the tick, and the flat side is 8
    // wide and 7 higher.
    if (p.New) fresh.MoveTo(at, LaneTop(p.Lane) + 3).Line(-4, -7).Horizontal(8).Close();
  }
  for (const SvgPath& path : ticks) svg += path.Element("tick-beyond");
  svg += fresh.Element("tick-new");
  svg += SvgText(room + L::BeyondWidth / 2, L::Axis + 18, "beyond", "middle") + "\n";
  return svg;
}

// Returns the figure with its svg element still open. WriteTimelineSection closes it and adds the
// caption that aria-labelledby refers to.
std::string Picture(const TimelineModel& t) {
  const bool beyond = !t.Beyond.empty();
  // The room beyond the break is taken from the axis, so the picture is equally wide with and
  // without such entries.
  const std::int64_t axisWidth = beyond ? L::Width - L::BeyondWidth - L::BreakGap : L::Width;
  // TimelineOf widens a short span, so To is greater than From even for a single entry.
  const LinearScale x(t.From, t.To, L::Left, axisWidth);
  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + std::to_string(L::Left + L::Width + 20) +
                    " " + std::to_string(L::Axis + 34) +
                    "\" role=\"img\" aria-labelledby=\"timeline-caption\">\n";
  svg += SvgText(0, L::Top + 10, "per " + HtmlText(DurationInWords(t.MinutesPerBin))) + "\n";
  const auto bins = static_cast<std::int64_t>(t.Bins.size());
  const LinearScale binAt(0, bins, L::Left, axisWidth);
  const LinearScale height(0, static_cast<std::int64_t>(t.MostInABin), 0, L::Bars);
  SvgPath bars;
  for (std::int64_t bin = 0; bin < bins; ++bin) {
    const std::size_t count = t.Bins[static_cast<std::size_t>(bin)];
    // Without this the minimum height below would draw a bar for an empty stretch.
    if (count == 0) continue;
    // At least one unit tall, so that a single entry stays visible beside a very busy stretch
    // where its share would round to nothing.
    const std::int64_t tall =
        std::max<std::int64_t>(1, height.Extent(static_cast<std::int64_t>(count)));
    // SVG counts y downwards, so taking the height off the base line makes all bars stand on the
    // same line.
    bars.Rectangle(binAt(bin), L::Top + L::Bars - tall, binAt.Step(1), tall);
  }
  svg += bars.Tag("bar") + "\n";
  for (std::size_t lane = 0; lane < kLanes.size(); ++lane) {
    // The lanes take the full width, not axisWidth, so they run on under the break and the entries
    // beyond it. They are written before the ticks because SVG paints later elements on top.
    svg +=
        SvgRect("lane", L::Left, LaneTop(lane) + 2, L::Width, L::LaneHeight - 4) + "\n" +
        SvgText(0, LaneTop(lane) + L::LaneHeight / 2 + 4, HtmlText(DirectionName(kLanes[lane]))) +
        "\n";
  }
  // One path per lane collects all its ticks, so the number of elements does not grow with the
  // number of entries.
  std::array<SvgPath, kLanes.size()> ticks;
  SvgPath fresh;
  for (const TimelinePoint& p : t.Points) {
    const std::int64_t at = x(p.At);
    ticks[p.Lane].MoveTo(at, LaneTop(p.Lane) + 4).Vertical(L::LaneHeight - 8);
    if (p.New) fresh.MoveTo(at, LaneTop(p.Lane) + 3).Line(-4, -7).Horizontal(8).Close();
  }
  for (const SvgPath& path : ticks) svg += path.Element("tick");
  svg += fresh.Element("tick-new");
  svg += SvgPath().MoveTo(L::Left, L::Axis).Horizontal(axisWidth).Element("axis");
  for (const AxisTick& tick : t.Ticks) {
    const std::int64_t at = x(tick.Minutes);
    svg += SvgPath().MoveTo(at, L::Axis).Vertical(5).Tag("axis") +
           SvgText(at, L::Axis + 18, HtmlText(tick.Label), "middle") + "\n";
  }
  // Given where the axis ends, from which the break and its room are measured.
  if (beyond) svg += BeyondTheBreak(t, L::Left + axisWidth);
  return svg;
}

// "3 entries with a time finding (1 erased, 2 after the capture) lie beyond the break ...".
std::string BeyondInWords(const TimelineModel& t) {
  // Empty text lets the callers append the result without a condition; otherwise it begins with
  // the space that parts it from the sentence before.
  if (t.Beyond.empty()) return {};
  std::string kinds;
  const auto kind = [&](std::size_t count, const char* what) {
    if (count == 0) return;
    kinds += (kinds.empty() ? "" : ", ") + GroupedNumber(count) + " " + what;
  };
  // TimelineOf raises exactly one of these three counts for each entry beyond the break, so they
  // add up to the total and the brackets are never empty.
  kind(t.BeyondErased, "erased");
  kind(t.BeyondImpossible, "with a time that cannot exist");
  kind(t.BeyondAfterCapture, "dated after the capture");
  return " " + Plural(t.Beyond.size(), "entry", "entries") + " with a time finding (" + kinds +
         ") " + (t.Beyond.size() == 1 ? "is" : "are") +
         " drawn beyond the break at the right edge, in no order of time.";
}

}  // namespace

void WriteTimelineSection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"timeline\">\n<h2>Timeline</h2>\n");
  if (!model.LastComplete || model.LastComplete->Audit.empty()) {
    out.Write("<p>No audit entries to draw.</p>\n</section>\n");
    return;
  }
  const TimelineModel& t = model.Timeline;
  const std::size_t entries = model.LastComplete->Audit.size();
  // Here every entry lies beyond the break. TimelineOf then returns before it sets the axis, the
  // bins and the busiest day, so this case must leave before Picture and the facts below use them.
  if (t.Points.empty()) {
    out.Write("<p>None of the " + Plural(entries, "entry has", "entries have") +
              " a time stamp that can stand on a time axis: nothing to draw." + BeyondInWords(t) +
              "</p>\n</section>\n");
    return;
  }
  std::string svg = Picture(t);
  svg += "</svg>\n<figcaption id=\"timeline-caption\">The " +
         Plural(t.Points.size(), "entry", "entries") + " of the capture of " +
         HtmlText(ShownTime(model.LastComplete->Summary)) + " from " + DateText(t.FirstEntry) +
         " to " + DateText(t.LastEntry) +
         ", one lane per direction; the bars above count the entries over time." +
         BeyondInWords(t) + "</figcaption>\n</figure>\n";
  out.Write(svg);
  out.Write(
      "<ul class=\"legend\"><li class=\"k-tick\">an entry</li><li class=\"k-new\">a new entry "
      "(a triangle above it)</li><li class=\"k-bar\">entries in a stretch of time</li>" +
      std::string(t.Beyond.empty() ? ""
                                   : "<li class=\"k-beyond\">an entry with a time finding, "
                                     "beyond the break</li>") +
      "</ul>\n");
  std::string facts = "<p>";
  // Zero when there is one entry or all share the same minute; there is no silence to name then.
  if (t.LongestSilence > 0) {
    facts += "Longest silence: " + HtmlText(DurationInWords(t.LongestSilence)) + ", from " +
             Moment(t.SilenceFrom) + " to " + Moment(t.SilenceFrom + t.LongestSilence) + ". ";
  }
  facts += "Busiest day: " + DateText(t.BusiestDay) + ", " +
           Plural(t.BusiestDayEntries, "entry", "entries") + ".</p>\n</section>\n";
  out.Write(facts);
}

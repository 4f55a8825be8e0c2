// #timeline: every entry of the newest complete capture on a time axis, a lane per direction,
// with bars above that count the entries over time.
#include <array>

#include "capture/calendar.h"
#include "report_data/view/svg_path.h"
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

constexpr std::int64_t kLeft = 48, kWidth = 900, kTop = 10, kBars = 60, kLaneHeight = 26;
constexpr std::int64_t kLanesTop = kTop + kBars + 8;
constexpr std::int64_t kAxis = kLanesTop + 3 * kLaneHeight;

constexpr std::array<AuditDirection, 3> kLanes = {AuditDirection::In, AuditDirection::Out,
                                                  AuditDirection::Neither};

std::string Moment(std::int64_t minutes) {
  return DateText(minutes) + " " + TimeOfDayText(minutes);
}

std::string Picture(const TimelineModel& t) {
  const std::int64_t span = t.To - t.From;
  const auto x = [&](std::int64_t minutes) { return kLeft + (minutes - t.From) * kWidth / span; };
  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + std::to_string(kLeft + kWidth + 20) + " " +
                    std::to_string(kAxis + 34) +
                    "\" role=\"img\" aria-labelledby=\"timeline-caption\">\n";
  svg += SvgText(0, kTop + 10, "per " + HtmlText(DurationInWords(t.MinutesPerBin))) + "\n";
  const auto bins = static_cast<std::int64_t>(t.Bins.size());
  SvgPath bars;
  for (std::int64_t bin = 0; bin < bins; ++bin) {
    const std::size_t count = t.Bins[static_cast<std::size_t>(bin)];
    if (count == 0) continue;
    const std::int64_t height = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(count) * kBars / static_cast<std::int64_t>(t.MostInABin));
    const std::int64_t width = std::max<std::int64_t>(1, kWidth / bins - 1);
    bars.Rectangle(kLeft + bin * kWidth / bins, kTop + kBars - height, width, height);
  }
  svg += bars.Tag("bar") + "\n";
  for (std::size_t lane = 0; lane < kLanes.size(); ++lane) {
    const std::int64_t top = kLanesTop + static_cast<std::int64_t>(lane) * kLaneHeight;
    svg += SvgRect("lane", kLeft, top + 2, kWidth, kLaneHeight - 4) + "\n" +
           SvgText(0, top + kLaneHeight / 2 + 4, HtmlText(DirectionName(kLanes[lane]))) + "\n";
  }
  std::array<SvgPath, kLanes.size()> ticks;
  SvgPath fresh;
  for (const TimelinePoint& p : t.Points) {
    const std::int64_t top = kLanesTop + static_cast<std::int64_t>(p.Lane) * kLaneHeight;
    const std::int64_t at = x(p.At);
    ticks[p.Lane].MoveTo(at, top + 4).Vertical(kLaneHeight - 8);
    if (p.New) fresh.MoveTo(at, top + 3).Line(-4, -7).Horizontal(8).Close();
  }
  for (const SvgPath& path : ticks) svg += path.Element("tick");
  svg += fresh.Element("tick-new");
  svg += SvgPath().MoveTo(kLeft, kAxis).Horizontal(kWidth).Element("axis");
  for (const AxisTick& tick : t.Ticks) {
    const std::int64_t at = x(tick.Minutes);
    svg += SvgPath().MoveTo(at, kAxis).Vertical(5).Tag("axis") +
           SvgText(at, kAxis + 18, HtmlText(tick.Label), "middle") + "\n";
  }
  return svg;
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
  if (t.Points.empty()) {
    out.Write("<p>None of the " + Plural(entries, "entry has", "entries have") +
              " a date that can exist: nothing to draw.</p>\n</section>\n");
    return;
  }
  std::string svg = Picture(t);
  svg += "</svg>\n<figcaption id=\"timeline-caption\">The " +
         Plural(t.Points.size(), "entry", "entries") + " of the capture of " +
         HtmlText(ShownTime(model.LastComplete->Summary)) + " from " + DateText(t.FirstEntry) +
         " to " + DateText(t.LastEntry) +
         ", one lane per direction; the bars above count the entries over time." +
         (t.Undated > 0 ? " " +
                              Plural(t.Undated, "entry has a date that cannot exist and is",
                                     "entries have dates that cannot exist and are") +
                              " not drawn."
                        : std::string()) +
         "</figcaption>\n</figure>\n";
  out.Write(svg);
  out.Write(
      "<ul class=\"legend\"><li class=\"k-tick\">an entry</li><li class=\"k-new\">a new entry "
      "(a triangle above it)</li><li class=\"k-bar\">entries in a stretch of time</li></ul>\n");
  std::string facts = "<p>";
  if (t.LongestSilence > 0) {
    facts += "Longest silence: " + HtmlText(DurationInWords(t.LongestSilence)) + ", from " +
             Moment(t.SilenceFrom) + " to " + Moment(t.SilenceFrom + t.LongestSilence) + ". ";
  }
  facts += "Busiest day: " + DateText(t.BusiestDay) + ", " +
           Plural(t.BusiestDayEntries, "entry", "entries") + ".</p>\n</section>\n";
  out.Write(facts);
}

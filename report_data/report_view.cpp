#include "report_data/report_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "capture/audit_log.h"
#include "capture/capture_stages.h"
#include "capture/report_format.h"
#include "platform/quoted_name.h"
#include "platform/report_input.h"
#include "quorvane_version.h"
#include "report_data/html_text.h"
#include "report_data/sha256.h"
#include "report_data/view_assets.h"

namespace {

// What the view keeps of a block's lines: enough for any real capture (some 30 KB), bounded
// for a file that is no report.
constexpr std::uint64_t kMostKeptBytesOfABlock = 4 * 1024 * 1024;

ReportLine Owned(const LineView& line) {
  return {line.Number, std::string(line.Text), line.CutBytes};
}

// ---- Numbers and times, the same on every system: integers only.

std::string Number(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return Number(count) + " " + (count == 1 ? one : many);
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t Year;
  unsigned Month;
  unsigned Day;
};

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Minutes since 1970 of an audit entry, or nothing when its date cannot exist (erased memory
// prints month 255).
std::optional<std::int64_t> MinutesOf(const AuditLine& entry) {
  if (entry.Month < 1 || entry.Month > 12 || entry.Day < 1 ||
      entry.Day > DaysInMonth(entry.Year, entry.Month) || entry.Hour > 23 || entry.Minute > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(entry.Year, entry.Month, entry.Day) * 1440 + entry.Hour * 60 + entry.Minute;
}

std::string TwoDigits(std::int64_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
  return text;
}

std::string DateOfMinutes(std::int64_t minutes) {
  const CivilDate date = CivilFromDays(minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440);
  return std::to_string(date.Year) + "-" + TwoDigits(date.Month) + "-" + TwoDigits(date.Day);
}

std::string TimeOfMinutes(std::int64_t minutes) {
  const std::int64_t inDay = ((minutes % 1440) + 1440) % 1440;
  return TwoDigits(inDay / 60) + ":" + TwoDigits(inDay % 60);
}

// "2024-03-07 09:05:03 UTC" of a header's time.
std::string ShownTime(const CaptureSummary& capture) {
  if (!capture.Time) return capture.HeaderTime + " (a date that cannot exist)";
  const UtcDateTime& t = *capture.Time;
  return std::to_string(t.Year) + "-" + TwoDigits(t.Month) + "-" + TwoDigits(t.Day) + " " +
         TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second) + " UTC";
}

std::string DurationInWords(std::int64_t minutes) {
  if (minutes >= 2 * 1440) return Plural(static_cast<std::uint64_t>(minutes / 1440), "day", "days");
  if (minutes >= 120) return Plural(static_cast<std::uint64_t>(minutes / 60), "hour", "hours");
  return Plural(static_cast<std::uint64_t>(minutes), "minute", "minutes");
}

// ---- HTML pieces.

std::string Text(std::string_view utf8) {
  std::string out;
  AppendHtmlText(out, utf8);
  return out;
}

std::string Bytes(std::string_view bytes) {
  std::string out;
  AppendHtmlBytes(out, bytes);
  return out;
}

std::string Attribute(std::string_view utf8) {
  std::string out;
  AppendHtmlAttribute(out, utf8);
  return out;
}

// The report's name without its folder: the same on every system for the same file.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Audit entries compared as lines, repeats counted.

using LineCounts = std::map<std::string, std::size_t>;

LineCounts CountsOf(const std::vector<AuditEntry>& entries) {
  LineCounts counts;
  for (const AuditEntry& entry : entries) ++counts[entry.Line];
  return counts;
}

// Which entries are new against the capture before: of equal lines, the newest are the new
// ones. Entries are newest first.
std::vector<bool> NewMarks(const std::vector<AuditEntry>& entries, const LineCounts& before) {
  LineCounts left = before;
  std::vector<bool> marks(entries.size(), false);
  for (std::size_t i = entries.size(); i-- > 0;) {
    auto found = left.find(entries[i].Line);
    if (found != left.end() && found->second > 0) {
      --found->second;
    } else {
      marks[i] = true;
    }
  }
  return marks;
}

std::size_t NewCount(const std::vector<AuditEntry>& entries, const LineCounts& before) {
  const std::vector<bool> marks = NewMarks(entries, before);
  return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
}

// ---- Stages.

struct StageGroup {
  const char* Title;
  int FirstStage;
  int LastStage;
};

constexpr StageGroup kGroups[] = {
    {"Stages 1 and 2", 1, 2}, {"Stages 3 and 4, the memory dumps", 3, 4}, {"Stages 5 to 7", 5, 7}};

struct GroupCounts {
  std::size_t Lines = 0;
  std::uint64_t Characters = 0;
};

std::uint64_t CharactersOf(const ReportLine& line) { return line.Text.size() + line.CutBytes; }

std::vector<GroupCounts> CountGroups(const CaptureDetail& block, const StageSplit& split) {
  std::vector<GroupCounts> counts(3);
  for (std::size_t i = 0; i < block.Lines.size(); ++i) {
    const std::size_t group = i < split.MemoryBegin ? 0 : i < split.MemoryEnd ? 1 : 2;
    ++counts[group].Lines;
    counts[group].Characters += CharactersOf(block.Lines[i]);
  }
  return counts;
}

// The group in which an incomplete capture ended: the last that has lines.
int EndedInGroup(const std::vector<GroupCounts>& counts) {
  for (int group = 2; group >= 0; --group) {
    if (counts[static_cast<std::size_t>(group)].Lines > 0) return group;
  }
  return -1;
}

const char* StatusTextOf(int stage) {
  for (const CaptureStage& row : kCaptureStages) {
    if (row.Number == stage) return row.StatusText;
  }
  return "";
}

// ---- The page.

class Page {
 public:
  Page(const ViewSettings& settings, const std::vector<CaptureSummary>& captures,
       const std::deque<std::shared_ptr<const CaptureDetail>>& newest,
       const std::shared_ptr<const CaptureDetail>& lastComplete,
       const std::shared_ptr<const CaptureDetail>& completeBefore, const ReportTotals& totals,
       std::size_t leadingLines, TextOutput& out)
      : Settings(settings),
        Captures(captures),
        Newest(newest),
        LastComplete(lastComplete),
        CompleteBefore(completeBefore),
        Totals(totals),
        LeadingLines(leadingLines),
        Out(out) {
    if (LastComplete) {
      Marks = CompleteBefore ? NewMarks(LastComplete->Audit, CountsOf(CompleteBefore->Audit))
                             : std::vector<bool>(LastComplete->Audit.size(), false);
    }
  }

  void Write() {
    Head();
    Put("<body>\n<header>\n<h1>Report " + Text(BaseName(Settings.ReportName)) + "</h1>\n");
    Put("<nav aria-label=\"Sections\"><ul><li><a href=\"#summary\">Summary</a></li><li><a "
        "href=\"#new\">New entries</a></li><li><a href=\"#audit\">Audit log</a></li><li><a "
        "href=\"#timeline\">Timeline</a></li><li><a href=\"#memory\">Memory</a></li><li><a "
        "href=\"#captures\">All captures</a></li><li><a href=\"#lines\">Reply "
        "lines</a></li></ul></nav>\n</header>\n<main>\n");
    Summary();
    NewEntries();
    AuditTable();
    Timeline();
    Memory();
    History();
    Lines();
    Put("</main>\n<script>");
    Put(kViewScript);
    Put("</script>\n</body>\n</html>\n");
  }

 private:
  void Put(std::string_view text) { Out.Write(text); }

  // Where a block's stages lie, found once for each block the page shows.
  const StageSplit& SplitOf(const CaptureDetail& block) {
    auto found = Splits.find(&block);
    if (found == Splits.end()) found = Splits.emplace(&block, SplitIntoStages(block)).first;
    return found->second;
  }

  void Head() {
    Put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing is loaded from anywhere: only the page's own style and script, by their hashes.
    static const std::string policy =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src " +
        CspHashSource(kViewStyle) + "; script-src " + CspHashSource(kViewScript) +
        "; img-src 'none'; font-src 'none'; connect-src 'none'; base-uri 'none'; form-action "
        "'none'\">\n";
    Put(policy);
    Put("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    Put("<meta name=\"generator\" content=\"" + Attribute(kApplicationTitle) + "\">\n");
    Put("<title>" + Text(BaseName(Settings.ReportName)) + " - Quorvane report view</title>\n");
    Put("<style>");
    Put(kViewStyle);
    Put("</style>\n</head>\n");
  }

  const CaptureSummary* NewestCapture() const {
    return Captures.empty() ? nullptr : &Captures.back();
  }

  void Summary() {
    Put("<section id=\"summary\">\n<h2>Summary</h2>\n<dl class=\"facts\">\n");
    Put("<dt>File</dt><dd class=\"mono\">" + Text(BaseName(Settings.ReportName)) + "</dd>\n");
    const auto complete = static_cast<std::size_t>(std::count_if(
        Captures.begin(), Captures.end(), [](const CaptureSummary& c) { return c.Complete; }));
    Put("<dt>Captures</dt><dd>" + Number(Captures.size()) + " (" + Number(complete) +
        " complete)</dd>\n");
    if (!Captures.empty()) {
      Put("<dt>First capture</dt><dd>" + Text(ShownTime(Captures.front())) + "</dd>\n");
      Put("<dt>Last capture</dt><dd>" + Text(ShownTime(Captures.back())) + "</dd>\n");
    }
    Put("<dt>Lines</dt><dd>" + Number(Totals.LineCount) + ", " +
        Plural(Totals.UnplacedCount, "line that fits no block or audit entry",
               "lines that fit no block or audit entry") +
        (LeadingLines > 0 ? " (" + Number(LeadingLines) + " before the first capture)" : "") +
        "</dd>\n</dl>\n");
    const CaptureSummary* newest = NewestCapture();
    if (newest == nullptr) {
      Put("<p class=\"outcome failed\"><strong>No capture:</strong> the file holds no header line "
          "&quot;Logger Diagnostic Data&quot;, so no block of a capture.</p>\n</section>\n");
      return;
    }
    const std::shared_ptr<const CaptureDetail>& detail = Newest.back();
    const StageSplit& split = SplitOf(*detail);
    const std::vector<GroupCounts> counts = CountGroups(*detail, split);
    Put("<h3>The newest capture, " + Text(ShownTime(*newest)) + "</h3>\n");
    Outcome(*newest, counts);
    StageTable(*newest, counts, split);
    Put("</section>\n");
  }

  void Outcome(const CaptureSummary& capture, const std::vector<GroupCounts>& counts) {
    if (capture.Complete) {
      Put("<p class=\"outcome complete\"><strong>Complete.</strong> All seven stages answered, "
          "and the audit section holds " +
          Plural(capture.AuditEntries, "entry", "entries") + ".</p>\n");
      return;
    }
    const char* why =
        " The report does not say why: a stage that brought fewer than 100 characters, a "
        "lost connection, a report that could not be written and a stop by the user all end "
        "a capture there.";
    std::string words;
    switch (EndedInGroup(counts)) {
      case -1:
        words =
            "<strong>Failed before the logger answered.</strong> The block holds its header "
            "alone: the port could not be opened, or the logger said nothing at 9600 nor at "
            "19200 baud.";
        why = "";
        break;
      case 0:
        words = "<strong>Failed in stage 1, 2 or 3.</strong> " +
                Plural(capture.ReplyLines, "reply line", "reply lines") +
                " came, none of them a memory dump line.";
        break;
      case 1:
        words =
            "<strong>Failed in stage 3, 4 or 5.</strong> The memory dumps began, and nothing "
            "came after them.";
        break;
      default:
        words = "<strong>Failed in stage 5, 6 or 7.</strong> The memory dumps came whole, then " +
                Plural(counts[2].Lines, "line", "lines") + "; the audit section was not written.";
        break;
    }
    Put("<p class=\"outcome failed\">" + words + why + "</p>\n");
  }

  void StageTable(const CaptureSummary& capture, const std::vector<GroupCounts>& counts,
                  const StageSplit& split) {
    Put("<table class=\"stages\">\n<caption class=\"note\">The report marks no stage: lines are "
        "counted by where the memory dumps lie" +
        std::string(split.ImageGivesTheAuditSection
                        ? " (their memory image gives the audit section as the report holds it)"
                        : "") +
        ".</caption>\n<thead><tr><th scope=\"col\">Stage</th><th scope=\"col\">Status "
        "text</th><th scope=\"col\" class=\"number\">Lines</th><th scope=\"col\" "
        "class=\"number\">Characters</th><th scope=\"col\">100-character rule</th></tr></thead>"
        "\n<tbody>\n");
    const int ended = capture.Complete ? 3 : EndedInGroup(counts);
    for (std::size_t group = 0; group < 3; ++group) {
      const StageGroup& g = kGroups[group];
      for (int stage = g.FirstStage; stage <= g.LastStage; ++stage) {
        std::string row = "<tr><th scope=\"row\">" + std::to_string(stage) + "</th><td>" +
                          Text(StatusTextOf(stage)) +
                          (stage == 1 ? " <span class=\"muted\">(or 19200)</span>" : "") + "</td>";
        if (stage == g.FirstStage) {
          const std::string span =
              " rowspan=\"" + std::to_string(g.LastStage - g.FirstStage + 1) + "\"";
          row += "<td class=\"number\"" + span + ">" + Number(counts[group].Lines) +
                 "</td><td class=\"number\"" + span + ">" + Number(counts[group].Characters) +
                 "</td>";
        }
        const auto index = static_cast<int>(group);
        const char* rule = index < ended    ? "held"
                           : index == ended ? "the capture ended in these stages"
                                            : "not reached";
        row += "<td>" + std::string(rule) + "</td></tr>\n";
        Put(row);
      }
    }
    Put("</tbody>\n</table>\n");
  }

  void NewEntries() {
    Put("<section id=\"new\">\n<h2>New entries</h2>\n");
    if (!LastComplete) {
      Put("<p>No capture of this file is complete: there is no audit log to look at.</p>\n"
          "</section>\n");
      return;
    }
    if (!CompleteBefore) {
      Put("<p>The capture of " + Text(ShownTime(LastComplete->Summary)) +
          " is the first complete capture of this file: there is no previous complete capture "
          "to compare its " +
          Plural(LastComplete->Audit.size(), "entry", "entries") + " with.</p>\n</section>\n");
      return;
    }
    const std::vector<bool>& marks = Marks;
    const auto fresh = static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
    const std::string since = Text(CompleteBefore->Summary.HeaderTime);
    Put("<p class=\"lead\"><strong>" +
        (fresh == 0 ? std::string("No new entries") : Plural(fresh, "new entry", "new entries")) +
        " since " + since + "</strong>, in the capture of " +
        Text(ShownTime(LastComplete->Summary)) +
        " (entries compared as lines, repeats "
        "counted).</p>\n");
    if (fresh > 0) {
      Put("<ul class=\"mono\">\n");
      for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i]) Put("<li>" + Bytes(LastComplete->Audit[i].Line) + "</li>\n");
      }
      Put("</ul>\n");
    }
    Put("</section>\n");
  }

  void AuditTable() {
    Put("<section id=\"audit\">\n<h2>Audit log</h2>\n");
    if (!LastComplete) {
      Put("<p>No capture of this file is complete: none has an audit section.</p>\n</section>\n");
      return;
    }
    const std::vector<AuditEntry>& entries = LastComplete->Audit;
    const std::vector<bool>& marks = Marks;
    Put("<p>The " + Plural(entries.size(), "entry", "entries") + " of the capture of " +
        Text(ShownTime(LastComplete->Summary)) +
        ", newest first. New entries are marked &quot;new&quot;.</p>\n");
    Put("<div class=\"controls\" hidden>\n<label>Filter <input type=\"search\" name=\"filter\" "
        "placeholder=\"any column\" aria-label=\"Filter the entries\"></label>\n<fieldset><legend>"
        "Direction</legend><label><input type=\"checkbox\" value=\"In\" checked> In</label>"
        "<label><input type=\"checkbox\" value=\"Out\" checked> Out</label><label><input "
        "type=\"checkbox\" value=\"?\?\?\" checked> ?\?\?</label></fieldset>\n<label>From <input "
        "type=\"date\" name=\"from\"></label>\n<label>To <input type=\"date\" "
        "name=\"to\"></label>\n</div>\n");
    Put("<p class=\"shown\" aria-live=\"polite\">Showing all " + Number(entries.size()) +
        " entries.</p>\n<div class=\"scroll\">\n<table>\n<thead><tr>");
    static constexpr const char* kColumns[] = {"Date",     "Time",      "Direction", "Number 1",
                                               "Number 2", "Number 3",  "Number 4",  "Number 5",
                                               "Number 6", "Character", "Text"};
    for (const char* column : kColumns) {
      Put(std::string("<th scope=\"col\"><button type=\"button\">") + column + "</button></th>");
    }
    Put("</tr></thead>\n<tbody>\n");
    std::string row;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const AuditEntry& e = entries[i];
      const std::string date = AuditDateText(e.Year, e.Month, e.Day);
      row.assign(marks[i] ? "<tr class=\"new\"" : "<tr");
      row += " data-date=\"" + Attribute(date) + "\" data-direction=\"" +
             Attribute(DirectionName(e.Direction)) + "\">";
      row += "<td class=\"date\">" + Text(date) +
             (marks[i] ? "<span class=\"badge\">new</span>" : "") + "</td>";
      row += "<td class=\"time\">" + Text(AuditTimeText(e.Hour, e.Minute)) + "</td>";
      row += "<td>" + Text(DirectionName(e.Direction)) + "</td>";
      for (const unsigned number : e.Numbers) {
        row += "<td class=\"number\" data-key=\"" + std::to_string(number) + "\">" +
               std::to_string(number) + "</td>";
      }
      row += "<td class=\"text\">" + Bytes(std::string_view(&e.Character, 1)) + "</td>";
      row += "<td class=\"text\">" + Bytes(e.Text) + "</td></tr>\n";
      Put(row);
    }
    Put("</tbody>\n</table>\n</div>\n</section>\n");
  }

  void Timeline();
  void Memory();
  void History();
  void Lines();

  const ViewSettings& Settings;
  const std::vector<CaptureSummary>& Captures;
  const std::deque<std::shared_ptr<const CaptureDetail>>& Newest;
  const std::shared_ptr<const CaptureDetail>& LastComplete;
  const std::shared_ptr<const CaptureDetail>& CompleteBefore;
  const ReportTotals& Totals;
  std::size_t LeadingLines;
  TextOutput& Out;
  std::map<const CaptureDetail*, StageSplit> Splits;
  // Which entries of the newest complete capture the complete capture before did not have.
  std::vector<bool> Marks;
};

// ---- The timeline: every entry on a time axis, a lane per direction, a histogram above.

struct Tick {
  std::int64_t Minutes;
  std::string Label;
};

// Axis ticks at round times: no more than about ten over the span.
std::vector<Tick> TicksOver(std::int64_t from, std::int64_t to) {
  const std::int64_t span = to - from;
  std::vector<Tick> ticks;
  static constexpr std::int64_t kMinuteSteps[] = {60, 180, 360, 720, 1440, 2880, 10080};
  for (const std::int64_t step : kMinuteSteps) {
    if (span / step > 10) continue;
    for (std::int64_t at = (from + step - 1) / step * step; at <= to; at += step) {
      ticks.push_back({at, step < 1440 ? DateOfMinutes(at).substr(5) + " " + TimeOfMinutes(at)
                                       : DateOfMinutes(at)});
    }
    return ticks;
  }
  // Months and years: at the first of a month whose number the step divides.
  static constexpr std::int64_t kMonthSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 240};
  const CivilDate first = CivilFromDays(from / 1440);
  for (const std::int64_t step : kMonthSteps) {
    if (span / (step * 43200) > 10) continue;
    std::int64_t month = first.Year * 12 + first.Month - 1;  // months since the year 0
    if (DaysFromCivil(first.Year, first.Month, 1) * 1440 < from) ++month;
    for (month = (month + step - 1) / step * step;; month += step) {
      const std::int64_t year = month / 12;
      const auto inYear = static_cast<unsigned>(month % 12 + 1);
      const std::int64_t at = DaysFromCivil(year, inYear, 1) * 1440;
      if (at > to) break;
      ticks.push_back(
          {at, step >= 12 ? std::to_string(year) : std::to_string(year) + "-" + TwoDigits(inYear)});
    }
    return ticks;
  }
  return ticks;
}

void Page::Timeline() {
  Put("<section id=\"timeline\">\n<h2>Timeline</h2>\n");
  if (!LastComplete || LastComplete->Audit.empty()) {
    Put("<p>No audit entries to draw.</p>\n</section>\n");
    return;
  }
  const std::vector<AuditEntry>& entries = LastComplete->Audit;
  const std::vector<bool>& marks = Marks;
  struct Point {
    std::int64_t At;
    std::size_t Lane;
    bool New;
  };
  std::vector<Point> points;
  std::size_t undated = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto at = MinutesOf(entries[i]);
    if (!at) {
      ++undated;
      continue;
    }
    const std::size_t lane = entries[i].Direction == AuditDirection::In    ? 0
                             : entries[i].Direction == AuditDirection::Out ? 1
                                                                           : 2;
    points.push_back({*at, lane, marks[i]});
  }
  if (points.empty()) {
    Put("<p>None of the " + Plural(entries.size(), "entry has", "entries have") +
        " a date that can exist: nothing to draw.</p>\n</section>\n");
    return;
  }
  std::vector<std::int64_t> times;
  for (const Point& p : points) times.push_back(p.At);
  std::sort(times.begin(), times.end());
  std::int64_t from = times.front();
  std::int64_t to = times.back();
  if (to - from < 120) {
    from -= 60;
    to += 60;
  }
  // The longest silence and the busiest day, in words beside the picture.
  std::int64_t longest = 0;
  std::int64_t silenceFrom = times.front();
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > longest) {
      longest = times[i] - times[i - 1];
      silenceFrom = times[i - 1];
    }
  }
  std::map<std::int64_t, std::size_t> perDay;
  for (const std::int64_t t : times) ++perDay[t / 1440];
  const auto busiest = std::max_element(perDay.begin(), perDay.end(),
                                        [](auto a, auto b) { return a.second < b.second; });

  constexpr std::int64_t kLeft = 48, kWidth = 900, kTop = 10, kBars = 60, kLaneHeight = 26;
  constexpr std::int64_t kLanesTop = kTop + kBars + 8;
  constexpr std::int64_t kAxis = kLanesTop + 3 * kLaneHeight;
  const std::int64_t span = to - from;
  const auto x = [&](std::int64_t minutes) { return kLeft + (minutes - from) * kWidth / span; };

  constexpr std::int64_t kBins = 90;
  std::vector<std::size_t> bins(kBins, 0);
  for (const std::int64_t t : times) {
    ++bins[static_cast<std::size_t>(std::min<std::int64_t>(kBins - 1, (t - from) * kBins / span))];
  }
  const std::size_t most = *std::max_element(bins.begin(), bins.end());

  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + std::to_string(kLeft + kWidth + 20) + " " +
                    std::to_string(kAxis + 34) +
                    "\" role=\"img\" aria-labelledby=\"timeline-caption\">\n";
  svg += "<text x=\"0\" y=\"" + std::to_string(kTop + 10) + "\">per " +
         Text(DurationInWords(std::max<std::int64_t>(1, span / kBins))) + "</text>\n";
  std::string bars = "<path class=\"bar\" d=\"";
  for (std::int64_t bin = 0; bin < kBins; ++bin) {
    const std::size_t count = bins[static_cast<std::size_t>(bin)];
    if (count == 0) continue;
    const std::int64_t height = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(count) * kBars / static_cast<std::int64_t>(most));
    const std::int64_t left = kLeft + bin * kWidth / kBins;
    const std::int64_t width = std::max<std::int64_t>(1, kWidth / kBins - 1);
    bars += "M" + std::to_string(left) + " " + std::to_string(kTop + kBars - height) + "h" +
            std::to_string(width) + "v" + std::to_string(height) + "h-" + std::to_string(width) +
            "z";
  }
  svg += bars + "\"/>\n";
  static constexpr const char* kLanes[] = {"In", "Out", "???"};
  std::string ticks[3];
  std::string fresh;
  for (std::size_t lane = 0; lane < 3; ++lane) {
    const std::int64_t top = kLanesTop + static_cast<std::int64_t>(lane) * kLaneHeight;
    svg += "<rect class=\"lane\" x=\"" + std::to_string(kLeft) + "\" y=\"" +
           std::to_string(top + 2) + "\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kLaneHeight - 4) + "\"/>\n<text x=\"0\" y=\"" +
           std::to_string(top + kLaneHeight / 2 + 4) + "\">" + kLanes[lane] + "</text>\n";
  }
  for (const Point& p : points) {
    const std::int64_t top = kLanesTop + static_cast<std::int64_t>(p.Lane) * kLaneHeight;
    const std::int64_t at = x(p.At);
    ticks[p.Lane] += "M" + std::to_string(at) + " " + std::to_string(top + 4) + "v" +
                     std::to_string(kLaneHeight - 8);
    if (p.New) {
      fresh += "M" + std::to_string(at) + " " + std::to_string(top + 3) + "l-4 -7h8z";
    }
  }
  for (const std::string& path : ticks) {
    if (!path.empty()) svg += "<path class=\"tick\" d=\"" + path + "\"/>\n";
  }
  if (!fresh.empty()) svg += "<path class=\"tick-new\" d=\"" + fresh + "\"/>\n";
  svg += "<path class=\"axis\" d=\"M" + std::to_string(kLeft) + " " + std::to_string(kAxis) + "h" +
         std::to_string(kWidth) + "\"/>\n";
  for (const Tick& tick : TicksOver(from, to)) {
    const std::int64_t at = x(tick.Minutes);
    svg += "<path class=\"axis\" d=\"M" + std::to_string(at) + " " + std::to_string(kAxis) +
           "v5\"/>"
           "<text x=\"" +
           std::to_string(at) + "\" y=\"" + std::to_string(kAxis + 18) +
           "\" text-anchor=\"middle\">" + Text(tick.Label) + "</text>\n";
  }
  svg += "</svg>\n<figcaption id=\"timeline-caption\">The " +
         Plural(points.size(), "entry", "entries") + " of the capture of " +
         Text(ShownTime(LastComplete->Summary)) + " from " + DateOfMinutes(times.front()) + " to " +
         DateOfMinutes(times.back()) + ", one lane per direction; the bars above count " +
         "the entries over time." +
         (undated > 0 ? " " +
                            Plural(undated, "entry has a date that cannot exist and is",
                                   "entries have dates that cannot exist and are") +
                            " not drawn."
                      : std::string()) +
         "</figcaption>\n</figure>\n";
  Put(svg);
  Put("<ul class=\"legend\"><li class=\"k-tick\">an entry</li><li class=\"k-new\">a new entry "
      "(a triangle above it)</li><li class=\"k-bar\">entries in a stretch of time</li></ul>\n");
  std::string facts = "<p>";
  if (longest > 0) {
    facts += "Longest silence: " + Text(DurationInWords(longest)) + ", from " +
             DateOfMinutes(silenceFrom) + " " + TimeOfMinutes(silenceFrom) + " to " +
             DateOfMinutes(silenceFrom + longest) + " " + TimeOfMinutes(silenceFrom + longest) +
             ". ";
  }
  facts += "Busiest day: " + DateOfMinutes(busiest->first * 1440) + ", " +
           Plural(busiest->second, "entry", "entries") + ".</p>\n</section>\n";
  Put(facts);
}

// ---- The memory image: 512 rows of 32 bytes, one cell a byte.

void Page::Memory() {
  Put("<section id=\"memory\">\n<h2>Memory</h2>\n");
  if (Newest.empty()) {
    Put("<p>No capture: no memory to draw.</p>\n</section>\n");
    return;
  }
  const std::shared_ptr<const CaptureDetail> block = LastComplete ? LastComplete : Newest.back();
  const StageSplit& split = SplitOf(*block);
  if (!split.HasDumpLines) {
    Put("<p>The capture of " + Text(ShownTime(block->Summary)) +
        " holds no memory dump line: no picture of the memory.</p>\n</section>\n");
    return;
  }
  // Two halves side by side, slots 0 to 255 and 256 to 511: each row a record, each cell a
  // byte.
  constexpr int kCell = 9, kRow = 2, kLeft = 56, kTop = 24, kHalfGap = 70;
  constexpr int kColumns = 32, kRows = 512, kHalfRows = kRows / 2;
  constexpr int kHalfWidth = kColumns * kCell;
  const auto left = [&](int row) { return kLeft + (row < kHalfRows ? 0 : kHalfWidth + kHalfGap); };
  const auto top = [&](int row) { return kTop + (row % kHalfRows) * kRow; };
  std::string paths[4];  // never filled, 00, FF, other
  std::size_t counts[4] = {0, 0, 0, 0};
  const auto kind = [&](std::size_t at) {
    if (!split.Filled[at]) return 0;
    return split.Image[at] == 0x00 ? 1 : split.Image[at] == 0xFF ? 2 : 3;
  };
  for (int row = 0; row < kRows; ++row) {
    int column = 0;
    while (column < kColumns) {
      const auto address = static_cast<std::size_t>(row * kColumns + column);
      const int k = kind(address);
      int run = 1;
      while (column + run < kColumns && kind(address + static_cast<std::size_t>(run)) == k) ++run;
      counts[k] += static_cast<std::size_t>(run);
      paths[k] += "M" + std::to_string(left(row) + column * kCell) + " " +
                  std::to_string(top(row)) + "h" + std::to_string(run * kCell) + "v" +
                  std::to_string(kRow) + "h-" + std::to_string(run * kCell) + "z";
      column += run;
    }
  }
  const int width = kLeft + 2 * kHalfWidth + kHalfGap + 10;
  const int height = kTop + kHalfRows * kRow + 10;
  std::string svg = "<figure>\n<svg width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) +
                    "\" role=\"img\" aria-labelledby=\"memory-caption\">\n";
  svg +=
      "<defs><pattern id=\"hatch\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
      "<rect width=\"4\" height=\"4\" fill=\"#ffffff\"/><path d=\"M0 4L4 0\" stroke=\"#b0b0b0\" "
      "stroke-width=\"1\"/></pattern></defs>\n";
  static constexpr const char* kClasses[] = {"m-none", "m-zero", "m-ff", "m-other"};
  for (int k = 0; k < 4; ++k) {
    if (!paths[k].empty()) {
      svg += "<path class=\"" + std::string(kClasses[k]) + "\" d=\"" + paths[k] + "\"/>\n";
    }
  }
  // The record's fields above its columns, the slot numbers beside its rows.
  struct Field {
    int From;
    int To;
    const char* Name;
  };
  static constexpr Field kFields[] = {{0, 1, "d"},     {1, 3, "w1"},    {3, 4, "b"},
                                      {4, 10, "time"}, {10, 11, "c"},   {11, 14, "b"},
                                      {14, 16, "w"},   {16, 32, "text"}};
  for (const int half : {0, kHalfRows}) {
    svg += "<rect class=\"frame\" x=\"" + std::to_string(left(half)) + "\" y=\"" +
           std::to_string(kTop) + "\" width=\"" + std::to_string(kHalfWidth) + "\" height=\"" +
           std::to_string(kHalfRows * kRow) + "\"/>\n";
    for (const Field& field : kFields) {
      svg += "<text x=\"" + std::to_string(left(half) + (field.From + field.To) * kCell / 2) +
             "\" y=\"" + std::to_string(kTop - 8) + "\" text-anchor=\"middle\">" + field.Name +
             "</text>\n";
    }
    for (int slot = half; slot < half + kHalfRows; slot += 32) {
      svg += "<text x=\"" + std::to_string(left(half) - 4) + "\" y=\"" +
             std::to_string(top(slot) + 8) + "\" text-anchor=\"end\">" + std::to_string(slot) +
             "</text>\n";
    }
  }
  const std::size_t filled = kMemoryImageBytes - counts[0];
  svg +=
      "</svg>\n<figcaption id=\"memory-caption\">The 16,384 bytes rebuilt from the dump lines of "
      "stages 3 and 4 of the capture of " +
      Text(ShownTime(block->Summary)) +
      ", as the capture reads them: one row per audit record (512 slots of 32 bytes, slots 0 "
      "to 255 on the left, 256 to 511 on the right; the numbers are slots), one cell per "
      "byte; above, the record's fields (direction, numbers, time stamp, character, text). " +
      Number(filled) + " bytes filled: " + Number(counts[1]) + " are 00, " + Number(counts[2]) +
      " are FF, " + Number(counts[3]) + " hold other values; " + Number(counts[0]) +
      " no dump line filled." +
      (split.ImageGivesTheAuditSection
           ? " Sorted, these bytes give the capture's audit section line for line."
           : "") +
      "</figcaption>\n</figure>\n";
  Put(svg);
  Put("<ul class=\"legend\"><li class=\"k-none\">never filled</li><li class=\"k-zero\">00</li>"
      "<li class=\"k-ff\">FF</li><li class=\"k-other\">any other value</li></ul>\n</section>\n");
}

// ---- Every capture of the file.

void Page::History() {
  Put("<section id=\"captures\">\n<h2>All captures</h2>\n");
  if (Captures.empty()) {
    Put("<p>None.</p>\n</section>\n");
    return;
  }
  constexpr std::int64_t kLeft = 60, kWidth = 880, kHeight = 70, kGap = 26;
  const std::int64_t count = static_cast<std::int64_t>(Captures.size());
  std::uint64_t mostCharacters = 1;
  std::size_t mostEntries = 1;
  for (const CaptureSummary& c : Captures) {
    mostCharacters = std::max(mostCharacters, c.Characters);
    mostEntries = std::max(mostEntries, c.AuditEntries);
  }
  const auto x = [&](std::int64_t index) {
    return kLeft + index * kWidth / std::max<std::int64_t>(1, count);
  };
  const std::int64_t barWidth =
      std::max<std::int64_t>(1, kWidth / std::max<std::int64_t>(1, count) - 1);
  std::string bars;
  std::string line;
  std::string dots;
  for (std::int64_t i = 0; i < count; ++i) {
    const CaptureSummary& c = Captures[static_cast<std::size_t>(i)];
    const auto height = static_cast<std::int64_t>(
        c.Characters * static_cast<std::uint64_t>(kHeight) / mostCharacters);
    if (height > 0) {
      bars += "M" + std::to_string(x(i)) + " " + std::to_string(10 + kHeight - height) + "h" +
              std::to_string(barWidth) + "v" + std::to_string(height) + "h-" +
              std::to_string(barWidth) + "z";
    }
    const std::int64_t top = 10 + kHeight + kGap;
    const std::int64_t y = top + kHeight -
                           static_cast<std::int64_t>(c.AuditEntries) * kHeight /
                               static_cast<std::int64_t>(mostEntries);
    const std::int64_t middle = x(i) + barWidth / 2;
    line += (i == 0 ? "M" : "L") + std::to_string(middle) + " " + std::to_string(y);
    if (count <= 120) {
      dots += "M" + std::to_string(middle - 2) + " " + std::to_string(y) + "h4";
    }
  }
  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + std::to_string(kLeft + kWidth + 20) + " " +
                    std::to_string(10 + 2 * kHeight + kGap + 24) +
                    "\" role=\"img\" aria-labelledby=\"captures-caption\">\n";
  svg += "<text x=\"0\" y=\"20\">" + Number(mostCharacters) + "</text><text x=\"0\" y=\"" +
         std::to_string(10 + kHeight) + "\">0</text>\n";
  svg += "<text x=\"0\" y=\"" + std::to_string(10 + kHeight + kGap + 10) + "\">" +
         Number(mostEntries) + "</text><text x=\"0\" y=\"" +
         std::to_string(10 + 2 * kHeight + kGap) + "\">0</text>\n";
  if (!bars.empty()) svg += "<path class=\"bar\" d=\"" + bars + "\"/>\n";
  svg += "<path class=\"series\" d=\"" + line + "\"/>\n";
  if (!dots.empty()) svg += "<path class=\"series\" stroke-width=\"4\" d=\"" + dots + "\"/>\n";
  svg += "<path class=\"axis\" d=\"M" + std::to_string(kLeft) + " " + std::to_string(10 + kHeight) +
         "h" + std::to_string(kWidth) + "M" + std::to_string(kLeft) + " " +
         std::to_string(10 + 2 * kHeight + kGap) + "h" + std::to_string(kWidth) + "\"/>\n";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" +
         std::to_string(10 + 2 * kHeight + kGap + 18) + "\">" + Text(ShownTime(Captures.front())) +
         "</text><text x=\"" + std::to_string(kLeft + kWidth) + "\" y=\"" +
         std::to_string(10 + 2 * kHeight + kGap + 18) + "\" text-anchor=\"end\">" +
         Text(ShownTime(Captures.back())) + "</text>\n";
  svg +=
      "</svg>\n<figcaption id=\"captures-caption\">Each capture of the file from the first to "
      "the last: its characters (bars, above) and its audit entries (line, below).</figcaption>"
      "\n</figure>\n";
  Put(svg);
  Put("<ul class=\"legend\"><li class=\"k-bar\">characters of the reply lines</li><li "
      "class=\"k-series\">audit entries</li></ul>\n");
  Put("<div class=\"scroll\">\n<table>\n<thead><tr><th scope=\"col\" class=\"number\">#</th><th "
      "scope=\"col\">Time (UTC)</th><th scope=\"col\">Outcome</th><th scope=\"col\" "
      "class=\"number\">Characters</th><th scope=\"col\" class=\"number\">Audit entries</th><th "
      "scope=\"col\" class=\"number\">New entries</th></tr></thead>\n<tbody>\n");
  std::string row;
  for (auto c = Captures.rbegin(); c != Captures.rend(); ++c) {
    row = "<tr><td class=\"number\">" + std::to_string(c->Number) + "</td><td>" +
          Text(ShownTime(*c)) + "</td><td>" +
          (c->Complete ? "complete" : "incomplete (no audit section)") +
          "</td><td class=\"number\">" + Number(c->Characters) + "</td><td class=\"number\">" +
          (c->Complete ? Number(c->AuditEntries) : "-") + "</td><td class=\"number\">" +
          (c->NewEntries ? Number(*c->NewEntries) : "-") + "</td></tr>\n";
    Put(row);
  }
  Put("</tbody>\n</table>\n</div>\n</section>\n");
}

// ---- The reply lines of the newest captures, folded by stage.

void Page::Lines() {
  Put("<section id=\"lines\">\n<h2>Reply lines</h2>\n<p class=\"note\">Bytes that are no "
      "printable ASCII are shown as \\xNN (\\x1B for ESC), a backslash as \\\\.</p>\n");
  for (auto block = Newest.rbegin(); block != Newest.rend(); ++block) {
    const CaptureDetail& detail = **block;
    const StageSplit& split = SplitOf(detail);
    Put("<h3>The capture of " + Text(ShownTime(detail.Summary)) + "</h3>\n");
    const std::size_t bounds[4] = {0, split.MemoryBegin, split.MemoryEnd, detail.Lines.size()};
    std::string text;
    for (std::size_t group = 0; group < 3; ++group) {
      text = "<details><summary>" + std::string(kGroups[group].Title) + ": " +
             Plural(bounds[group + 1] - bounds[group], "line", "lines") + "</summary><pre>";
      for (std::size_t i = bounds[group]; i < bounds[group + 1]; ++i) {
        AppendHtmlBytes(text, detail.Lines[i].Text);
        if (detail.Lines[i].CutBytes > 0) {
          text +=
              " <span class=\"esc\">[" + Number(detail.Lines[i].CutBytes) + " more bytes]</span>";
        }
        text += "\n";
      }
      text += "</pre></details>\n";
      Put(text);
    }
    if (detail.LinesNotKept > 0) {
      Put("<p class=\"note\">" + Plural(detail.LinesNotKept, "more line is", "more lines are") +
          " not shown.</p>\n");
    }
    if (!detail.Unplaced.empty()) {
      text = "<details><summary>" + Plural(detail.Unplaced.size(), "line", "lines") +
             " of the block that fit no reply line or audit entry</summary><pre>";
      for (const ReportLine& line : detail.Unplaced) {
        text += "line " + std::to_string(line.Number) + ": ";
        AppendHtmlBytes(text, line.Text);
        text += "\n";
      }
      Put(text + "</pre></details>\n");
    }
  }
  Put("</section>\n");
}

}  // namespace

StageSplit SplitIntoStages(const CaptureDetail& block) {
  StageSplit split;
  const std::size_t count = block.Lines.size();
  std::vector<std::size_t> address(count, 0);
  std::vector<bool> dump(count, false);
  MemoryImageBytes probe = {};
  for (std::size_t i = 0; i < count; ++i) {
    StoredRun run;
    dump[i] = block.Lines[i].CutBytes == 0 &&
              LoadHexDumpLine(probe, block.Lines[i].Text.c_str(), &run) == 1;
    address[i] = run.First;
  }
  const auto first = std::find(dump.begin(), dump.end(), true);
  if (first == dump.end()) {
    split.MemoryBegin = split.MemoryEnd = count;
    return split;
  }
  split.HasDumpLines = true;
  split.MemoryBegin = static_cast<std::size_t>(first - dump.begin());
  // Where a run of dump lines ends: before a line that is no dump line, or one whose address
  // goes back (the next stage's dump starts again from its beginning).
  std::vector<std::size_t> ends;
  for (std::size_t i = split.MemoryBegin + 1; i <= count; ++i) {
    if (dump[i - 1] && (i == count || !dump[i] || address[i] <= address[i - 1])) ends.push_back(i);
  }
  const auto imageOf = [&](std::size_t end, StageSplit& into) {
    std::memset(into.Image, 0, sizeof into.Image);
    std::fill(into.Filled.begin(), into.Filled.end(), false);
    for (std::size_t i = split.MemoryBegin; i < end; ++i) {
      StoredRun run;
      LoadHexDumpLine(into.Image, block.Lines[i].Text.c_str(), &run);
      for (std::size_t at = run.First; at < run.First + run.Count; ++at) into.Filled[at] = true;
    }
  };
  const auto givesTheAuditSection = [&](const StageSplit& candidate) {
    // As many entries first: only then is the sort worth its time.
    std::size_t held = 0;
    for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
      held += AuditRecord(candidate.Image + slot * kAuditRecordBytes).HoldsEntry() ? 1 : 0;
    }
    if (held != block.Audit.size()) return false;
    MemoryImageBytes sorted;
    std::memcpy(sorted, candidate.Image, sizeof sorted);
    SortAuditRecords(sorted);
    std::size_t next = 0;
    for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
      const AuditRecord record(sorted + slot * kAuditRecordBytes);
      if (!record.HoldsEntry()) continue;
      if (next >= block.Audit.size() || FormatAuditLine(record) != block.Audit[next].Line)
        return false;
      ++next;
    }
    return next == block.Audit.size();
  };
  // A stage's dump is one run or a few: more ends than this are no capture's.
  constexpr std::size_t kMostEndsTried = 8;
  if (ends.size() > kMostEndsTried) ends.resize(kMostEndsTried);
  if (block.Summary.Complete) {
    for (const std::size_t end : ends) {
      imageOf(end, split);
      if (givesTheAuditSection(split)) {
        split.MemoryEnd = end;
        split.ImageGivesTheAuditSection = true;
        return split;
      }
    }
  }
  split.MemoryEnd = ends.empty() ? count : ends.front();
  imageOf(split.MemoryEnd, split);
  return split;
}

ReportView::ReportView(ViewSettings settings) : Settings(std::move(settings)) {
  if (Settings.DetailedCaptures == 0) Settings.DetailedCaptures = 1;
}

void ReportView::Leading(const LineView&) { ++LeadingLines; }

void ReportView::BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) {
  Current = std::make_shared<CaptureDetail>();
  Current->Summary.Number = Summaries.size() + 1;
  Current->Summary.HeaderTime = std::string(HeaderTimeText(header.Text));
  Current->Summary.Time = time;
  CurrentKeptBytes = 0;
}

void ReportView::Reply(const LineView& line) {
  CaptureSummary& summary = Current->Summary;
  ++summary.ReplyLines;
  summary.Characters += line.Text.size() + line.CutBytes;
  if (CurrentKeptBytes + line.Text.size() > kMostKeptBytesOfABlock) {
    ++Current->LinesNotKept;
    return;
  }
  CurrentKeptBytes += line.Text.size();
  Current->Lines.push_back(Owned(line));
}

void ReportView::AuditSectionBegins() { Current->Summary.Complete = true; }

void ReportView::Audit(const LineView& line, const AuditLine& fields) {
  AuditEntry entry;
  static_cast<AuditLine&>(entry) = fields;
  entry.Line = std::string(line.Text);
  Current->Audit.push_back(std::move(entry));
  ++Current->Summary.AuditEntries;
}

void ReportView::Unplaced(const LineView& line) {
  if (CurrentKeptBytes + line.Text.size() > kMostKeptBytesOfABlock) return;
  CurrentKeptBytes += line.Text.size();
  Current->Unplaced.push_back(Owned(line));
}

void ReportView::BlockEnds() {
  if (Current->Summary.Complete) {
    if (LastComplete)
      Current->Summary.NewEntries = NewCount(Current->Audit, CountsOf(LastComplete->Audit));
  }
  Summaries.push_back(Current->Summary);
  std::shared_ptr<const CaptureDetail> done = std::move(Current);
  if (done->Summary.Complete) {
    CompleteBefore = LastComplete;
    LastComplete = done;
  }
  Newest.push_back(std::move(done));
  while (Newest.size() > Settings.DetailedCaptures) Newest.pop_front();
}

void ReportView::End(const ReportTotals& totals) { Totals = totals; }

void ReportView::Write(TextOutput& out) const {
  Page(Settings, Summaries, Newest, LastComplete, CompleteBefore, Totals, LeadingLines, out)
      .Write();
}

bool WriteViewOfReport(const std::string& reportPath, const std::string& viewPath,
                       const ViewSettings& settings, std::string& reason) {
  ReportInput input;
  if (!input.Open(reportPath, reason)) {
    reason = QuotedName(reportPath) + ": " + reason;
    return false;
  }
  ReportView view(settings);
  ReportReader reader(view);
  if (FeedFromInput(input, reader, reason) == FeedEnd::ReadFailed) {
    reason = QuotedName(reportPath) + ": " + reason;
    return false;
  }
  reader.Finish();
  FileOutput out;
  if (!out.Open(viewPath, reason)) return false;
  view.Write(out);
  return out.Commit(reason);
}

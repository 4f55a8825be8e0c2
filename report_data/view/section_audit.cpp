// #audit: the newest complete capture's entries, newest first, with a filter box, direction
// choices, a date range and sortable columns that the page's script brings to life.
#include <array>

#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

// Writes the audit table as HTML in one pass: a block of controls first, then one row per entry.
// Each row carries its direction and finding names as data attributes, the same texts the controls
// offer as values. Entries and health come from the last complete capture and the marks of new
// entries from the model, and the three are joined by the entry's index alone. One row string is
// refilled for each entry and written out before the next entry overwrites it. Without a complete
// capture, a single sentence stands in place of controls and table.
constexpr std::array<AuditDirection, 3> kDirections = {AuditDirection::In, AuditDirection::Out,
                                                       AuditDirection::Neither};

// The codes of the findings that mark rows, in the order of the codes.
std::vector<FindingCode> RowCodes(const BlockHealth& health) {
  std::vector<FindingCode> codes;
  for (const Finding& finding : health.Findings) {
    // Gone speaks of entries this capture lacks and Full of the memory as a whole, so neither can
    // mark a row or serve as a choice in the filter.
    if (finding.Code != FindingCode::Gone && finding.Code != FindingCode::Full) {
      codes.push_back(finding.Code);
    }
  }
  return codes;
}

// The block starts out hidden, so a page whose script does not run shows the whole table without
// controls that do nothing.
void WriteControls(const std::vector<FindingCode>& codes, TextOutput& out) {
  std::string controls =
      "<div class=\"controls\" hidden>\n<label>Filter <input type=\"search\" name=\"filter\" "
      "placeholder=\"any column\" aria-label=\"Filter the entries\"></label>\n<fieldset><legend>"
      "Direction</legend>";
  for (const AuditDirection direction : kDirections) {
    // The value goes through the same name function and escaping as data-direction in WriteRow;
    // the two texts must stay equal to be comparable.
    const std::string name = HtmlAttribute(DirectionName(direction));
    controls += "<label><input type=\"checkbox\" value=\"" + name + "\" checked> " +
                HtmlText(DirectionName(direction)) + "</label>";
  }
  controls += "</fieldset>\n";
  // Without a code that marks rows the choice is left out; otherwise its first option has an empty
  // value and means no restriction.
  if (!codes.empty()) {
    controls += "<label>Finding <select name=\"flag\"><option value=\"\">any</option>";
    for (const FindingCode code : codes) {
      controls += std::string("<option value=\"") + FindingCodeName(code) + "\">" +
                  FindingCodeName(code) + "</option>";
    }
    controls += "</select></label>\n";
  }
  controls +=
      "<label>From <input type=\"date\" name=\"from\"></label>\n<label>To <input "
      "type=\"date\" name=\"to\"></label>\n</div>\n";
  out.Write(controls);
}

// The codes of a row's findings, space-separated.
std::string FlagNames(FindingFlags flags) {
  std::string names;
  for (std::size_t code = 0; code < kFindingCodes; ++code) {
    // A code's number is its bit: flags of 5 (1 + 4) give the names of codes 0 and 2 with one
    // space between them.
    if ((flags & (1U << code)) == 0) continue;
    if (!names.empty()) names.push_back(' ');
    names += FindingCodeName(static_cast<FindingCode>(code));
  }
  return names;
}

void WriteRow(const AuditEntry& e, bool isNew, FindingFlags flags, std::string& row) {
  const std::string date = AuditDateText(e.Year, e.Month, e.Day);
  const std::string names = FlagNames(flags);
  // Assigning drops the row before and keeps the string's storage for this one.
  row.assign(isNew ? "<tr class=\"new\"" : "<tr");
  row += " data-date=\"" + HtmlAttribute(date) + "\" data-direction=\"" +
         HtmlAttribute(DirectionName(e.Direction)) + "\"";
  if (!names.empty()) row += " data-flags=\"" + names + "\"";
  row +=
      "><td class=\"date\">" + HtmlText(date) + (isNew ? "<span class=\"badge\">new</span>" : "");
  // Each finding in words beside the date: never a colour alone.
  for (std::size_t code = 0; code < kFindingCodes; ++code) {
    if ((flags & (1U << code)) == 0) continue;
    row += std::string("<span class=\"badge flag\">") +
           FindingCodeName(static_cast<FindingCode>(code)) + "</span>";
  }
  row += "</td>";
  row += "<td class=\"time\">" + HtmlText(AuditTimeText(e.Hour, e.Minute)) + "</td>";
  row += "<td>" + HtmlText(DirectionName(e.Direction)) + "</td>";
  // The header row has six number columns, so Numbers has to yield six cells or the later columns
  // shift.
  for (const unsigned number : e.Numbers) {
    row += "<td class=\"number\" data-key=\"" + std::to_string(number) + "\">" +
           std::to_string(number) + "</td>";
  }
  // The view has a length of one, so even a zero byte is passed on as a character.
  row += "<td class=\"text\">" + HtmlBytes(std::string_view(&e.Character, 1)) + "</td>";
  row += "<td class=\"text\">" + HtmlBytes(e.Text) + "</td></tr>\n";
}

}  // namespace

void WriteAuditTableSection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"audit\">\n<h2>Audit log</h2>\n");
  if (!model.LastComplete) {
    out.Write(
        "<p>No capture of this file is complete: none has an audit section.</p>\n</section>\n");
    return;
  }
  const std::vector<AuditEntry>& entries = model.LastComplete->Audit;
  out.Write("<p>The " + Plural(entries.size(), "entry", "entries") + " of the capture of " +
            HtmlText(ShownTime(model.LastComplete->Summary)) +
            ", newest first. New entries are marked &quot;new&quot;, entries with a finding by "
            "its name.</p>\n");
  const BlockHealth& health = model.LastComplete->Health;
  WriteControls(RowCodes(health), out);
  out.Write("<p class=\"shown\" aria-live=\"polite\">Showing all " + GroupedNumber(entries.size()) +
            " entries.</p>\n<div class=\"scroll\">\n<table>\n<thead><tr>");
  // The order is that of the cells in WriteRow: three, then six numbers, then two, eleven in all.
  static constexpr const char* kColumns[] = {"Date",     "Time",      "Direction", "Number 1",
                                             "Number 2", "Number 3",  "Number 4",  "Number 5",
                                             "Number 6", "Character", "Text"};
  for (const char* column : kColumns) {
    out.Write(std::string("<th scope=\"col\"><button type=\"button\">") + column +
              "</button></th>");
  }
  out.Write("</tr></thead>\n<tbody>\n");
  std::string row;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // NewMarks is read at every entry's index and must be at least as long as Audit; Flags may be
    // shorter, and an entry past its end counts as having no finding.
    WriteRow(entries[i], model.NewMarks[i], i < health.Flags.size() ? health.Flags[i] : 0, row);
    out.Write(row);
  }
  out.Write("</tbody>\n</table>\n</div>\n</section>\n");
}

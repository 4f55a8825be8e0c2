// #health: what the newest complete capture's audit section and memory show, first on the
// page: each finding in words with its count, as a link to its rows, and the facts of the
// memory's slots and of how fast they fill.
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

// Where a finding's link leads: the audit table filtered to its rows, or the entries that
// are gone, or the memory.
std::string LinkOf(const Finding& finding) {
  // The words are escaped once here, and the returned link is finished HTML that the caller must
  // not escape again.
  const std::string words = HtmlText(FindingInWords(finding));
  switch (finding.Code) {
    case FindingCode::Gone:
      return "<a href=\"#gone\">" + words + "</a>";
    case FindingCode::Full:
      return "<a href=\"#memory\">" + words + "</a>";
    default:
      break;
  }
  // The remaining codes mark rows of the audit table. The attribute carries the code's name, the
  // same text as the option values of that table's finding choice.
  return std::string("<a href=\"#audit\" data-filter=\"") + FindingCodeName(finding.Code) + "\">" +
         words + "</a>";
}

// Returns plain text, as RateInWords does; the caller escapes both.
std::string SlotsInWords(const std::optional<SlotFacts>& slots) {
  if (!slots) {
    return "not known: the memory dumps of this capture do not give its audit section.";
  }
  return GroupedNumber(slots->Holding) + " hold an entry, " + GroupedNumber(slots->Empty) +
         " are marked empty, " + GroupedNumber(slots->NeverFilled) +
         " were filled by no dump line; " + GroupedNumber(slots->BytesFilled) + " of " +
         GroupedNumber(kMemoryImageBytes) + " bytes filled.";
}

// Prints a number kept as whole tenths without floating point: 127 gives "12.7" and 5 gives "0.5".
std::string Tenths(std::uint64_t tenths) {
  return GroupedNumber(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string RateInWords(const std::optional<RateFacts>& rate) {
  // The two values that may be absent are tested in turn, the whole rate first and then the
  // months, so that the last sentence can read both.
  if (!rate) return "not known: the capture's header has a date that cannot exist.";
  const std::string free = Plural(rate->FreeSlots, "free slot", "free slots");
  if (!rate->FreeSlotMonthsTenths) {
    return "no entry in the 365 days before the capture; " + free + ".";
  }
  // A rate of 20 tenths and 500 tenths of months read as "about 2.0 a month" and "about 50.0
  // months".
  return Plural(rate->EntriesInYear, "entry", "entries") +
         " in the 365 days before the capture, about " + Tenths(rate->EntriesPerMonthTenths) +
         " a month: at that rate the " + free + " last about " +
         Tenths(*rate->FreeSlotMonthsTenths) + " months.";
}

}  // namespace

// The verdict comes first, then the facts, then the folded list of gone entries. The facts are
// written with or without findings.
void WriteHealthSection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"health\">\n<h2>Health</h2>\n");
  if (!model.LastComplete) {
    out.Write(
        "<p>No capture of this file is complete: there is no audit section to examine.</p>\n"
        "</section>\n");
    return;
  }
  const CaptureDetail& capture = *model.LastComplete;
  const BlockHealth& health = capture.Health;
  out.Write("<p>What the audit section and the memory of the capture of " +
            HtmlText(ShownTime(capture.Summary)) +
            " show, the newest complete capture of this file:</p>\n");
  if (health.Findings.empty()) {
    // This sentence spells out what the findings look for, so a new kind of finding needs its
    // words here too.
    out.Write(
        "<p class=\"outcome complete\"><strong>No findings.</strong> No erased slot, no time "
        "that cannot exist or lies after the capture, no entry of neither direction, no repeat, "
        "nothing gone since the capture before, free slots left.</p>\n");
  } else {
    std::string list = "<ul class=\"findings\">\n";
    for (const Finding& finding : health.Findings) {
      // The item carries the code's name as data, while the link inside holds the wording for the
      // reader.
      list += std::string("<li data-code=\"") + FindingCodeName(finding.Code) + "\">" +
              LinkOf(finding) + "</li>\n";
    }
    out.Write(list + "</ul>\n");
  }
  out.Write("<dl class=\"facts\">\n<dt>Slots</dt><dd>" + HtmlText(SlotsInWords(health.Slots)) +
            "</dd>\n<dt>Rate</dt><dd>" + HtmlText(RateInWords(health.Rate)) + "</dd>\n</dl>\n");
  // The id below is the target of the link LinkOf makes for Gone, and it exists only when there
  // are lines to list.
  if (!health.GoneLines.empty()) {
    std::string gone =
        "<details id=\"gone\"><summary>The " + Plural(health.GoneLines.size(), "entry", "entries") +
        " of the capture before that " + (health.GoneLines.size() == 1 ? "is" : "are") +
        " not in this one</summary>\n<ul class=\"mono\">\n";
    // These are lines of the report with whatever bytes they hold, so they go through HtmlBytes
    // and not HtmlText.
    for (const std::string& line : health.GoneLines) gone += "<li>" + HtmlBytes(line) + "</li>\n";
    out.Write(gone + "</ul>\n</details>\n");
  }
  out.Write("</section>\n");
}

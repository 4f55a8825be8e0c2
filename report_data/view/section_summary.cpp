// #summary: the file at a glance, and the newest capture's outcome with a table of its stages.
#include "capture/capture_stages.h"
#include "capture/report_format.h"
#include "report_data/capture_outcome.h"
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

// Writes the facts of the whole file, then a sentence on how the newest capture ended and a table
// of its stages. Sentence and table both rest on the group in which the capture ended: -1 means
// before the first group, and a complete capture is treated as past the last. Lines and characters
// are known per group only, so the stages of a group share those cells. A file without captures
// gets its facts and one sentence, because the rest reads the newest capture.
const char* StatusTextOf(int stage) {
  for (const CaptureStage& row : kCaptureStages) {
    if (row.Number == stage) return row.StatusText;
  }
  return "";
}

void WriteFacts(const ViewModel& model, TextOutput& out) {
  out.Write("<dl class=\"facts\">\n");
  out.Write("<dt>File</dt><dd class=\"mono\">" + HtmlText(model.ReportName) + "</dd>\n");
  out.Write("<dt>Captures</dt><dd>" + GroupedNumber(model.Captures.size()) + " (" +
            GroupedNumber(model.CompleteCaptures) + " complete)</dd>\n");
  if (!model.Captures.empty()) {
    out.Write("<dt>First capture</dt><dd>" + HtmlText(ShownTime(model.Captures.front())) +
              "</dd>\n");
    out.Write("<dt>Last capture</dt><dd>" + HtmlText(ShownTime(model.Captures.back())) + "</dd>\n");
  }
  out.Write("<dt>Lines</dt><dd>" + GroupedNumber(model.Totals.LineCount) + ", " +
            (model.Totals.UnplacedCount == 0
                 ? std::string("each in a capture")
                 : Plural(model.Totals.UnplacedCount, "line that fits no block or audit entry",
                          "lines that fit no block or audit entry")) +
            (model.LeadingLines > 0
                 ? " (" + GroupedNumber(model.LeadingLines) + " before the first capture)"
                 : "") +
            "</dd>\n</dl>\n");
}

// A complete capture is done in one sentence. For the others the text is put together from the
// outcome, a detail that depends on where it ended, and the general reasons.
void WriteOutcome(const CaptureDetail& capture, TextOutput& out) {
  const CaptureSummary& summary = capture.Summary;
  if (summary.Complete) {
    out.Write("<p class=\"outcome complete\"><strong>Complete.</strong> All " +
              CountInWords(kStageCount) + " stages answered, and the audit section holds " +
              Plural(summary.AuditEntries, "entry", "entries") + ".</p>\n");
    return;
  }
  // Set up for all the unfinished cases; the one that can name its own causes clears it again.
  std::string why = " The report does not say why: a stage that brought fewer than " +
                    std::to_string(kRequiredStageCharacters) +
                    " characters, a lost connection, a report that could not be written and a "
                    "stop by the user all end a capture there.";
  std::string words =
      "<strong>" + HtmlText(AsSentence(OutcomeInWords(false, capture.EndedInGroup))) + "</strong>";
  // The number is that of the last group reached: 0 before the dumps, 1 within them, and anything
  // higher after them.
  switch (capture.EndedInGroup) {
    case -1:
      words +=
          " The block holds its header alone: the port could not be opened, or the logger said "
          "nothing at " +
          std::to_string(kFirstBaudRate) + " nor at " + std::to_string(kFallbackBaudRate) +
          " baud.";
      // The causes are already given above, and the general sentence about stages would contradict
      // them.
      why.clear();
      break;
    case 0:
      words += " " + Plural(summary.ReplyLines, "reply line", "reply lines") +
               " came, none of them a memory dump line.";
      break;
    case 1:
      words += " The memory dumps began, and nothing came after them.";
      break;
    default:
      // The third group holds what came after the dumps, so its count tells how far the capture
      // got.
      words += " The memory dumps came whole, then " +
               Plural(capture.Groups[2].Lines, "line", "lines") +
               "; the audit section was not written.";
      break;
  }
  out.Write("<p class=\"outcome failed\">" + words + why + "</p>\n");
}

void WriteStageTable(const CaptureDetail& capture, TextOutput& out) {
  out.Write(
      "<table class=\"stages\">\n<caption class=\"note\">The report marks no stage: lines are "
      "counted by where the memory dumps lie" +
      std::string(capture.Stages.ImageGivesTheAuditSection
                      ? " (their memory image gives the audit section as the report holds it)"
                      : "") +
      ".</caption>\n<thead><tr><th scope=\"col\">Stage</th><th scope=\"col\">Status "
      "text</th><th scope=\"col\" class=\"number\">Lines</th><th scope=\"col\" "
      "class=\"number\">Characters</th><th scope=\"col\">" +
      std::to_string(kRequiredStageCharacters) + "-character rule</th></tr></thead>\n<tbody>\n");
  // One past the last index makes every group of a complete capture come out as "held" in the
  // comparison below.
  const int ended =
      capture.Summary.Complete ? static_cast<int>(kStageGroupCount) : capture.EndedInGroup;
  // Stage 1 may have run a second time, at the fallback speed.
  const std::string speed = std::to_string(kFallbackBaudRate);
  for (std::size_t group = 0; group < kStageGroupCount; ++group) {
    const StageGroup& g = kStageGroups[group];
    // Both ends belong to the group, so a group with one stage has equal first and last numbers.
    for (int stage = g.FirstStage; stage <= g.LastStage; ++stage) {
      std::string row = "<tr><th scope=\"row\">" + std::to_string(stage) + "</th><td>" +
                        HtmlText(StatusTextOf(stage)) +
                        (stage == 1 ? " <span class=\"muted\">(or " + speed + ")</span>" : "") +
                        "</td>";
      // The first row of a group brings the shared cells and the later rows leave them out: for
      // stages 3 to 4 the span is 4 - 3 + 1 = 2 rows. Written again in the second row, they would
      // push its rule cell out of its column.
      if (stage == g.FirstStage) {
        const std::string span =
            " rowspan=\"" + std::to_string(g.LastStage - g.FirstStage + 1) + "\"";
        row += "<td class=\"number\"" + span + ">" + GroupedNumber(capture.Groups[group].Lines) +
               "</td><td class=\"number\"" + span + ">" +
               GroupedNumber(capture.Groups[group].Characters) + "</td>";
      }
      const auto index = static_cast<int>(group);
      // With an end in group 1, group 0 is held, group 1 is where it ended and group 2 was not
      // reached. With -1 no group is held and none is the end, so all read "not reached".
      const char* rule = index < ended    ? "held"
                         : index == ended ? "the capture ended in these stages"
                                          : "not reached";
      row += "<td>" + std::string(rule) + "</td></tr>\n";
      out.Write(row);
    }
  }
  out.Write("</tbody>\n</table>\n");
}

}  // namespace

void WriteSummarySection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"summary\">\n<h2>Summary</h2>\n");
  WriteFacts(model, out);
  if (model.Newest.empty()) {
    out.Write(
        "<p class=\"outcome failed\"><strong>No capture:</strong> the file holds no header line "
        "&quot;" +
        HtmlText(kReportHeaderTitle) + "&quot;, so no block of a capture.</p>\n</section>\n");
    return;
  }
  // The list ends with the newest capture, and the check above makes sure that there is one.
  const CaptureDetail& newest = *model.Newest.back();
  out.Write("<h3>The newest capture, " + HtmlText(ShownTime(newest.Summary)) + "</h3>\n");
  if (!model.CapturedThrough.empty()) {
    out.Write("<p class=\"note\">Captured through the device server <span class=\"mono\">" +
              HtmlText(model.CapturedThrough) + "</span>.</p>\n");
  }
  WriteOutcome(newest, out);
  WriteStageTable(newest, out);
  out.Write("</section>\n");
}

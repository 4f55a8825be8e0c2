// #lines: the reply lines of the newest captures, folded by stage, every byte shown as it is.
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

// Writes the kept reply lines of each of the newest captures as folded blocks, one per stage
// group, the newest capture first. The groups are not stored apart: they are cut from one list of
// lines at the places where the memory dumps begin and end. Text is gathered per block and written
// at once, and notes on lines not kept and lines that fit nowhere follow the groups.
void WriteCaptureLines(const CaptureDetail& capture, TextOutput& out) {
  out.Write("<h3>The capture of " + HtmlText(ShownTime(capture.Summary)) + "</h3>\n");
  // Group g runs from bounds[g] up to but not including bounds[g + 1]. With dumps from 40 to 552
  // of 600 lines, the groups have 40, 512 and 48 lines.
  const std::size_t bounds[kStageGroupCount + 1] = {0, capture.Stages.MemoryBegin,
                                                    capture.Stages.MemoryEnd, capture.Lines.size()};
  std::string text;
  for (std::size_t group = 0; group < kStageGroupCount; ++group) {
    text = "<details><summary>" + std::string(kStageGroups[group].Title) + ": " +
           Plural(bounds[group + 1] - bounds[group], "line", "lines") + "</summary><pre>";
    for (std::size_t i = bounds[group]; i < bounds[group + 1]; ++i) {
      AppendHtmlBytes(text, capture.Lines[i].Text);
      // The kept text is followed by the number of bytes cut from it, in a span of its own so that
      // it does not pass for reply text.
      if (capture.Lines[i].CutBytes > 0) {
        text += " <span class=\"esc\">[" + GroupedNumber(capture.Lines[i].CutBytes) +
                " more bytes]</span>";
      }
      text += "\n";
    }
    text += "</pre></details>\n";
    out.Write(text);
  }
  if (capture.LinesNotKept > 0) {
    out.Write("<p class=\"note\">" +
              Plural(capture.LinesNotKept, "more line is", "more lines are") + " not shown.</p>\n");
  }
  if (!capture.Unplaced.empty()) {
    text = "<details><summary>" + Plural(capture.Unplaced.size(), "line", "lines") +
           " of the block that fit no reply line or audit entry</summary><pre>";
    for (const ReportLine& line : capture.Unplaced) {
      text += "line " + std::to_string(line.Number) + ": ";
      AppendHtmlBytes(text, line.Text);
      text += "\n";
    }
    out.Write(text + "</pre></details>\n");
  }
}

}  // namespace

void WriteLinesSection(const ViewModel& model, TextOutput& out) {
  out.Write(
      "<section id=\"lines\">\n<h2>Reply lines</h2>\n<p class=\"note\">Bytes that are no "
      "printable ASCII are shown as \\xNN (\\x1B for ESC), a backslash as \\\\.</p>\n");
  // The list runs from oldest to newest, hence the reverse walk; its elements point to captures,
  // hence the second dereference.
  for (auto capture = model.Newest.rbegin(); capture != model.Newest.rend(); ++capture) {
    WriteCaptureLines(**capture, out);
  }
  out.Write("</section>\n");
}

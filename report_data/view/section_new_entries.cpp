// #new: the audit entries of the newest complete capture that the complete capture before it
// did not have.
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

// Lists the audit lines that are new against the complete capture before, or says why there is
// nothing to compare. The checks run from no complete capture, to no earlier one, to a comparison
// without new entries, and each of the first two ends the section itself. The comparison is
// already done in the model: this code only reads its count and its marks.
void WriteNewEntriesSection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"new\">\n<h2>New entries</h2>\n");
  if (!model.LastComplete) {
    out.Write(
        "<p>No capture of this file is complete: there is no audit log to look at.</p>\n"
        "</section>\n");
    return;
  }
  const CaptureDetail& newest = *model.LastComplete;
  if (!model.CompleteBefore) {
    out.Write("<p>The capture of " + HtmlText(ShownTime(newest.Summary)) +
              " is the first complete capture of this file: there is no previous complete "
              "capture to compare its " +
              Plural(newest.Audit.size(), "entry", "entries") + " with.</p>\n</section>\n");
    return;
  }
  const std::size_t fresh = model.NewCount;
  out.Write(
      "<p class=\"lead\"><strong>" +
      (fresh == 0 ? std::string("No new entries") : Plural(fresh, "new entry", "new entries")) +
      " since " + HtmlText(model.CompleteBefore->Summary.HeaderTime) +
      "</strong>, in the capture of " + HtmlText(ShownTime(newest.Summary)) +
      " (entries compared as lines, repeats counted).</p>\n");
  if (fresh > 0) {
    out.Write("<ul class=\"mono\">\n");
    // The marks run parallel to Audit, so a mark's index picks the line; the lines keep the order
    // of the audit log.
    for (std::size_t i = 0; i < model.NewMarks.size(); ++i) {
      if (model.NewMarks[i]) out.Write("<li>" + HtmlBytes(newest.Audit[i].Line) + "</li>\n");
    }
    out.Write("</ul>\n");
  }
  out.Write("</section>\n");
}

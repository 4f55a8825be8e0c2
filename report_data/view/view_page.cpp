/*
 * Writes a report's view as a single HTML page, piece by piece in page order, to one TextOutput.
 * WriteViewPage writes the head, opens body and main, and takes both the navigation and the
 * sections from one table. WritePageEnd closes main, body and html, so whoever calls WritePageHead
 * must open body and main in between.
 */
#include "report_data/view/view_page.h"

#include <string>

#include "quorvane_version.h"
#include "report_data/view/view_assets.h"
#include "report_data/view/view_sections.h"
#include "text/html_text.h"

void WritePageHead(const std::string& title, TextOutput& out) { WritePageHead(title, out, {}, {}); }

void WritePageHead(const std::string& title, TextOutput& out, std::string_view style,
                   std::string_view styleHash) {
  out.Write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  // Nothing is loaded from anywhere: only the page's own style and script, by their hashes.
  std::string styles(kViewStyleHash);
  // The extra hash joins the view's own in style-src, so both sheets are admitted; with an empty
  // style, styleHash is ignored.
  if (!style.empty()) styles.append(" ").append(styleHash);
  out.Write(
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src " +
      styles + "; script-src " + std::string(kViewScriptHash) +
      "; img-src 'none'; font-src 'none'; connect-src 'none'; base-uri 'none'; form-action "
      "'none'\">\n");
  out.Write("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  // IsOwnPageOrNothing looks for the start of this tag. It stands before the title and the styles,
  // so their length cannot push it out of the bytes read there.
  out.Write("<meta name=\"generator\" content=\"" + HtmlAttribute(kApplicationTitle) + "\">\n");
  out.Write("<title>" + HtmlText(title) + "</title>\n");
  out.Write("<style>");
  // The policy's hash covers the exact text between the tags, so even an added line break here
  // would make the browser drop the style.
  out.Write(kViewStyle);
  out.Write("</style>\n");
  if (!style.empty()) {
    out.Write("<style>");
    out.Write(style);
    out.Write("</style>\n");
  }
  out.Write("</head>\n");
}

void WritePageEnd(TextOutput& out) {
  out.Write("</main>\n<script>");
  out.Write(kViewScript);
  out.Write("</script>\n</body>\n</html>\n");
}

namespace {

// The sections in the order of the page, with their names in the navigation.
struct Section {
  // The link's target without the "#"; Id and Name go into the navigation unescaped, so they must
  // hold no markup characters.
  const char* Id;
  const char* Name;
  void (*Write)(const ViewModel&, TextOutput&);
};

constexpr Section kSections[] = {
    {"health", "Health", WriteHealthSection},
    {"summary", "Summary", WriteSummarySection},
    {"new", "New entries", WriteNewEntriesSection},
    {"audit", "Audit log", WriteAuditTableSection},
    {"timeline", "Timeline", WriteTimelineSection},
    {"memory", "Memory", WriteMemorySection},
    {"captures", "All captures", WriteCapturesSection},
    {"lines", "Reply lines", WriteLinesSection},
};

}  // namespace

void WriteViewPage(const ViewModel& model, TextOutput& out) {
  WritePageHead(model.ReportName + " - Quorvane report view", out);
  out.Write("<body>\n<header>\n<h1>Report " + HtmlText(model.ReportName) + "</h1>\n");
  std::string navigation = "<nav aria-label=\"Sections\"><ul>";
  for (const Section& section : kSections) {
    navigation += std::string("<li><a href=\"#") + section.Id + "\">" + section.Name + "</a></li>";
  }
  out.Write(navigation + "</ul></nav>\n</header>\n<main>\n");
  for (const Section& section : kSections) section.Write(model, out);
  WritePageEnd(out);
}

bool IsOwnPageOrNothing(const FolderHandle& folder, const std::string& name) {
  if (folder.KindOf(name) == NameKind::Nothing) return true;
  // A name whose start cannot be read counts as taken, as does one without the mark in its first
  // 1024 bytes.
  std::string head;
  return folder.ReadStart(name, 1024, head) && head.find(kViewGeneratorMark) != std::string::npos;
}

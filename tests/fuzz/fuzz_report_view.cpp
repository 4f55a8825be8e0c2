// Fuzzes the page writer: whatever a report holds, its view is made of the program's own
// elements only, one script and one style, no attribute that runs or loads anything, a row of
// the audit table for every entry of the newest complete capture, its rows flagged with the
// findings its data counts, and no raw control byte; the overview of it too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "report_data/health_watch.h"
#include "report_data/overview/overview.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "tests/support/html_scan.h"

namespace {

// The findings of the newest complete capture, as the data of the report counts them.
class NewestFindings final : public ReportEvents {
 public:
  void BlockBegins(const LineView&, const std::optional<UtcDateTime>& time) override {
    Watch.BlockBegins(time);
  }
  void Reply(const LineView& line) override { Watch.Reply(line); }
  void AuditSectionBegins() override { Watch.AuditSectionBegins(); }
  void Audit(const LineView& line, const AuditLine& entry) override { Watch.Audit(line, entry); }
  void BlockEnds() override {
    Watch.BlockEnds();
    if (Watch.IsComplete()) Findings = Watch.Health().Findings;
  }
  std::vector<Finding> Findings;

 private:
  HealthWatch Watch;
};

// The rows the page flags with each finding are as many as the data of the same report counts
// for the newest complete capture: the view and the data tell one story.
void CheckFlagsAgreeWithTheData(std::string_view bytes, std::string_view rows) {
  std::map<std::string, std::size_t> flagged;
  html::ForEachTag(rows, [&](const html::Element& element) {
    if (element.Name != "tr") return;
    const std::size_t at = element.Attributes.find(" data-flags=\"");
    if (at == std::string::npos) return;
    const std::size_t from = at + 13;
    std::istringstream codes(
        element.Attributes.substr(from, element.Attributes.find('"', from) - from));
    for (std::string code; codes >> code;) ++flagged[code];
  });
  NewestFindings data;
  ReadBytesInto(bytes, data);
  std::map<std::string, std::size_t> counted;
  for (const Finding& finding : data.Findings) {
    if (finding.Code != FindingCode::Gone && finding.Code != FindingCode::Full) {
      counted[FindingCodeName(finding.Code)] = finding.Count;
    }
  }
  if (flagged != counted) __builtin_trap();
}

// A page made of the program's own elements only, one script and one style, no attribute
// that runs or loads anything, no raw control byte.
void CheckOwnElements(const std::string& page) {
  std::size_t scripts = 0;
  std::size_t styles = 0;
  const bool closed = html::ForEachTag(page, [&](const html::Element& element) {
    if (element.Name.empty()) __builtin_trap();
    if (element.Name[0] == '/') return;
    if (html::ViewElements().count(element.Name) == 0) __builtin_trap();
    if (element.Attributes.find(" on") != std::string::npos ||
        element.Attributes.find("javascript:") != std::string::npos ||
        element.Attributes.find("src=") != std::string::npos) {
      __builtin_trap();
    }
    scripts += element.Name == "script" ? 1 : 0;
    styles += element.Name == "style" ? 1 : 0;
  });
  if (!closed || scripts != 1 || styles != 1) __builtin_trap();
  for (const unsigned char c : page) {
    if (c < 0x20 && c != '\n') __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReportView view(ViewSettings{"fuzz.txt", 2});
  ReportReader reader(view);
  reader.Feed(bytes);
  reader.Finish();
  StringOutput out;
  view.Write(out);
  const std::string& page = out.Text;

  CheckOwnElements(page);
  // The overview of the report among others: the same rules.
  StringOutput overview;
  WriteOverviewPage("fuzz", {RowOfReport(view.Model(), "site/fuzz.txt", "report-fuzz.html")},
                    {{"notes.txt", "no report"}}, overview);
  CheckOwnElements(overview.Text);

  // A row for every entry of the newest complete capture.
  const ReportContents contents = ReadReport(bytes);
  std::size_t entries = 0;
  bool anyComplete = false;
  for (const ReportBlock& block : contents.Blocks) {
    if (block.HasAuditSection) {
      entries = block.Audit.size();
      anyComplete = true;
    }
  }
  if (anyComplete) {
    const std::string_view audit = html::FromId(page, "audit");
    const std::string_view body = audit.substr(0, audit.find("</tbody>"));
    const std::size_t start = body.find("<tbody>");
    if (start == std::string_view::npos) __builtin_trap();
    std::size_t rows = 0;
    html::ForEachTag(body.substr(start),
                     [&](const html::Element& element) { rows += element.Name == "tr" ? 1 : 0; });
    if (rows != entries) __builtin_trap();
    CheckFlagsAgreeWithTheData(bytes, body.substr(start));
  }
  return 0;
}

// Fuzzes the page writer: whatever a report holds, its view is made of the program's own
// elements only, one script and one style, no attribute that runs or loads anything, a row of
// the audit table for every entry of the newest complete capture, its rows flagged with the
// findings its data counts, and no raw control byte.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "report_data/report_export.h"
#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "tests/support/html_scan.h"

namespace {

// The rows the page flags with each finding are as many as the data of the same report counts
// for the newest complete capture: the view and the JSON tell one story.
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
  const auto document = nlohmann::json::parse(ReportJson(bytes, "fuzz.txt"));
  nlohmann::json newest;
  for (const auto& block : document["blocks"]) {
    if (block["complete"].get<bool>()) newest = block;
  }
  std::map<std::string, std::size_t> counted;
  for (const auto& finding : newest["findings"]) {
    const std::string code = finding["code"];
    if (code != "gone" && code != "full") counted[code] = finding["count"];
  }
  if (flagged != counted) __builtin_trap();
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

#include "report_data/report_export.h"

#include <cstdio>

#include "report_data/byte_text.h"

namespace {

nlohmann::ordered_json LineJson(const ReportLine& line) {
  return {{"line", line.Number}, {"text", BytesAsText(line.Text)}};
}

nlohmann::ordered_json LinesJson(const std::vector<ReportLine>& lines) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const ReportLine& line : lines) json.push_back(LineJson(line));
  return json;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

nlohmann::ordered_json ReportJson(const ReportContents& contents, const std::string& file) {
  nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
  for (const ReportBlock& block : contents.Blocks) {
    nlohmann::ordered_json audit = nullptr;
    if (block.HasAuditSection) {
      audit = nlohmann::ordered_json::array();
      for (const AuditEntry& entry : block.Audit) audit.push_back(AuditEntryJson(entry));
    }
    blocks.push_back({
        {"header", LineJson(block.Header)},
        {"time", block.Time ? nlohmann::ordered_json(IsoUtcTime(*block.Time))
                            : nlohmann::ordered_json(nullptr)},
        {"lines", LinesJson(block.Lines)},
        {"complete", block.HasAuditSection},
        {"audit", audit},
        {"unplaced", LinesJson(block.Unplaced)},
    });
  }
  return {
      {"kind", "quorvane-report"},
      {"schemaVersion", 1},
      {"file", BytesAsText(file)},
      {"lineEnding", contents.LineEnding},
      {"lineCount", contents.LineCount},
      {"unplacedCount", contents.UnplacedCount()},
      {"leading", LinesJson(contents.Leading)},
      {"blocks", blocks},
  };
}

std::string ReportCsv(const ReportContents& contents) {
  std::string csv =
      "block_time,date,time,direction,number1,number2,character,number3,number4,number5,"
      "number6,text\r\n";
  for (const ReportBlock& block : contents.Blocks) {
    const std::string blockTime = block.Time ? IsoUtcTime(*block.Time) : "";
    for (const AuditEntry& entry : block.Audit) {
      const std::string date = AuditDateText(entry.Year, entry.Month, entry.Day);
      const std::string time = AuditTimeText(entry.Hour, entry.Minute);
      const auto& n = entry.Numbers;
      csv += blockTime + "," + date + "," + time + "," +
             std::string(DirectionName(entry.Direction)) + "," + std::to_string(n[0]) + "," +
             std::to_string(n[1]) + "," + CsvField(BytesAsText(std::string(1, entry.Character))) +
             "," + std::to_string(n[2]) + "," + std::to_string(n[3]) + "," + std::to_string(n[4]) +
             "," + std::to_string(n[5]) + "," + CsvField(BytesAsText(entry.Text)) + "\r\n";
    }
  }
  return csv;
}

#include "report_data/audit_entry.h"

#include "capture/report_format.h"
#include "report_data/json_text.h"

AuditEntry AuditEntryOf(const AuditRecord& record) {
  AuditEntry entry;
  static_cast<AuditLine&>(entry) = AuditLineOf(record);
  entry.Second = record.Second();
  entry.Line = FormatAuditLine(entry);
  return entry;
}

std::optional<AuditEntry> ParseAuditEntry(std::string_view line) {
  auto fields = ParseAuditLine(line);
  if (!fields) return std::nullopt;
  AuditEntry entry;
  static_cast<AuditLine&>(entry) = std::move(*fields);
  entry.Line = std::string(line);
  return entry;
}

void AppendAuditEntryJson(std::string& out, const AuditLine& entry, std::string_view line,
                          const std::optional<unsigned>& second, bool pretty) {
  const auto field = [&](const char* name, bool first) {
    if (!first) out.append(pretty ? ", " : ",");
    out.push_back('"');
    out.append(name);
    out.append(pretty ? "\": " : "\":");
  };
  const auto number = [&](const char* name, unsigned value) {
    field(name, false);
    AppendNumber(out, value);
  };
  out.push_back('{');
  field("date", true);
  AppendJsonText(out, AuditDateText(entry.Year, entry.Month, entry.Day));
  field("time", false);
  AppendJsonText(out, AuditTimeText(entry.Hour, entry.Minute));
  number("year", entry.Year);
  number("month", entry.Month);
  number("day", entry.Day);
  number("hour", entry.Hour);
  number("minute", entry.Minute);
  field("direction", false);
  AppendJsonText(out, DirectionName(entry.Direction));
  field("numbers", false);
  out.push_back('[');
  for (std::size_t k = 0; k < entry.Numbers.size(); ++k) {
    if (k > 0) out.append(pretty ? ", " : ",");
    AppendNumber(out, entry.Numbers[k]);
  }
  out.push_back(']');
  field("character", false);
  AppendJsonBytes(out, std::string_view(&entry.Character, 1));
  field("text", false);
  AppendJsonBytes(out, entry.Text);
  field("line", false);
  AppendJsonBytes(out, line);
  if (second) number("second", *second);
  out.push_back('}');
}

nlohmann::ordered_json AuditEntryJson(const AuditEntry& entry) {
  std::string text;
  AppendAuditEntryJson(text, entry, entry.Line, entry.Second);
  return nlohmann::ordered_json::parse(text);
}

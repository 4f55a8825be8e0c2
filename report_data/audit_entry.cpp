#include "report_data/audit_entry.h"

#include "report_data/byte_text.h"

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

nlohmann::ordered_json AuditEntryJson(const AuditEntry& entry) {
  nlohmann::ordered_json json = {
      {"date", AuditDateText(entry.Year, entry.Month, entry.Day)},
      {"time", AuditTimeText(entry.Hour, entry.Minute)},
      {"year", entry.Year},
      {"month", entry.Month},
      {"day", entry.Day},
      {"hour", entry.Hour},
      {"minute", entry.Minute},
      {"direction", DirectionName(entry.Direction)},
      {"numbers", entry.Numbers},
      {"character", BytesAsText(std::string(1, entry.Character))},
      {"text", BytesAsText(entry.Text)},
      {"line", BytesAsText(entry.Line)},
  };
  if (entry.Second) json["second"] = *entry.Second;
  return json;
}

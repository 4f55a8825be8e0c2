/*
 * Builds audit entries from two sources and writes both kinds as the same JSON object. An entry
 * from a memory record has its line formatted from the decoded fields; one from report text keeps
 * the line it was given and has no second. The writer takes fields, line and second separately, so
 * its caller need not hold a whole entry.
 */
#include "report_data/audit_entry.h"

#include "capture/report_format.h"
#include "text/json_writer.h"

AuditEntry AuditEntryOf(const AuditRecord& record) {
  AuditEntry entry;
  static_cast<AuditLine&>(entry) = AuditLineOf(record);
  entry.Second = record.Second();
  // Reads the fields assigned above, so it must come after them.
  entry.Line = FormatAuditLine(entry);
  return entry;
}

AuditEntry AuditEntryOf(const AuditLine& fields, std::string_view line) {
  AuditEntry entry;
  static_cast<AuditLine&>(entry) = fields;
  entry.Line = std::string(line);
  return entry;
}

void WriteAuditEntryJson(JsonWriter& json, const AuditLine& entry, std::string_view line,
                         const std::optional<unsigned>& second, bool expanded) {
  const auto number = [&](const char* name, unsigned value) {
    json.Key(name);
    json.Number(value);
  };
  if (expanded) {
    json.BeginObject();
  } else {
    json.BeginInlineObject();
  }
  json.Key("date");
  json.Text(AuditDateText(entry.Year, entry.Month, entry.Day));
  json.Key("time");
  json.Text(AuditTimeText(entry.Hour, entry.Minute));
  number("year", entry.Year);
  number("month", entry.Month);
  number("day", entry.Day);
  number("hour", entry.Hour);
  number("minute", entry.Minute);
  json.Key("direction");
  json.Text(DirectionName(entry.Direction));
  json.Key("numbers");
  json.BeginArray();
  for (const unsigned value : entry.Numbers) json.Number(value);
  json.EndArray();
  json.Key("character");
  // The length is given as 1 because a single char has no terminator.
  json.Bytes(std::string_view(&entry.Character, 1));
  json.Key("text");
  json.Bytes(entry.Text);
  json.Key("line");
  json.Bytes(line);
  // An unknown second leaves the key out instead of writing null.
  if (second) number("second", *second);
  json.EndObject();
}

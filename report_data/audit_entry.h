// An audit entry as data: the fields of one line of the "Audit Log." section, from a record in
// the memory image (a capture) or from the line's text (a report file read back).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/audit_log.h"
#include "capture/report_format.h"

class JsonWriter;

struct AuditEntry : AuditLine {
  std::optional<unsigned> Second;  // in the record only; the report does not print it
  std::string Line;                // the report line, without its line end
};

AuditEntry AuditEntryOf(const AuditRecord& record);
// The entry of a report's audit line whose fields were read already.
AuditEntry AuditEntryOf(const AuditLine& fields, std::string_view line);

// The JSON object of one audit entry, as every JSON document of the program writes it;
// `second` where the record knew it. Its members stay on one line unless `expanded`.
void WriteAuditEntryJson(JsonWriter& json, const AuditLine& entry, std::string_view line,
                         const std::optional<unsigned>& second = std::nullopt,
                         bool expanded = false);

// An audit entry as data: the fields of one line of the "Audit Log." section, from a record in
// the memory image (a capture) or from the line's text (a report file read back).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "capture/audit_log.h"
#include "capture/report_format.h"

struct AuditEntry : AuditLine {
  std::optional<unsigned> Second;  // in the record only; the report does not print it
  std::string Line;                // the report line, without its line end
};

AuditEntry AuditEntryOf(const AuditRecord& record);

// The fields of an audit line of a report, or nothing when the line is not one.
std::optional<AuditEntry> ParseAuditEntry(std::string_view line);

// The JSON object of one audit entry, as every JSON document of the program writes it;
// `second` where the record knew it.
void AppendAuditEntryJson(std::string& out, const AuditLine& entry, std::string_view line,
                          const std::optional<unsigned>& second = std::nullopt, bool pretty = true);
nlohmann::ordered_json AuditEntryJson(const AuditEntry& entry);

// An audit entry as data: the fields of one line of the "Audit Log." section, from a record in
// the memory image (a capture) or from the line's text (a report file read back).
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mainform/audit_log.h"

struct AuditEntry {
  unsigned Year = 0;  // the full year (Year byte + 2000)
  unsigned Month = 0;
  unsigned Day = 0;
  unsigned Hour = 0;
  unsigned Minute = 0;
  std::optional<unsigned> Second;     // in the record only; the report does not print it
  std::string Direction;              // "In", "Out" or "???"
  std::array<unsigned, 6> Numbers{};  // Word1, Byte3, Byte11, Byte12, Byte13, Word14
  char Character = 0;                 // Char10, any byte
  std::string Text;                   // up to 16 bytes
  std::string Line;                   // the report line, without its line end
};

AuditEntry AuditEntryOf(const AuditRecord& record);

// The fields of an audit line of a report, or nothing when the line is not one.
std::optional<AuditEntry> ParseAuditLine(const std::string& line);

nlohmann::ordered_json AuditEntryJson(const AuditEntry& entry);

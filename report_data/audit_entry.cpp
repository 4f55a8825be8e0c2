#include "report_data/audit_entry.h"

#include <cstdio>
#include <string_view>

#include "report_data/byte_text.h"

namespace {

constexpr std::size_t kTextColumns = 16;

std::string DirectionOf(unsigned char direction) {
  if (direction == 'I') return "In";
  if (direction == 'O') return "Out";
  return "???";
}

// Reads a decimal number of `minDigits` or more digits at `at`, after `spaces` allowed blanks.
bool ReadNumber(std::string_view line, std::size_t& at, unsigned& value, std::size_t minDigits,
                bool leadingSpaces) {
  if (leadingSpaces) {
    while (at < line.size() && line[at] == ' ') ++at;
  }
  std::size_t digits = 0;
  value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 6) {
    value = value * 10 + static_cast<unsigned>(line[at] - '0');
    ++at;
    ++digits;
  }
  return digits >= minDigits && (at >= line.size() || line[at] < '0' || line[at] > '9');
}

bool Expect(std::string_view line, std::size_t& at, char c) {
  if (at >= line.size() || line[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

AuditEntry AuditEntryOf(const AuditRecord& record) {
  AuditEntry entry;
  entry.Year = record.Year() + 2000;
  entry.Month = record.Month();
  entry.Day = record.Day();
  entry.Hour = record.Hour();
  entry.Minute = record.Minute();
  entry.Second = record.Second();
  entry.Direction = DirectionOf(record.Direction());
  entry.Numbers = {record.Word1(),  record.Byte3(),  record.Byte11(),
                   record.Byte12(), record.Byte13(), record.Word14()};
  entry.Character = static_cast<char>(record.Char10());
  entry.Text = record.Text();
  entry.Line = FormatAuditLine(record);
  return entry;
}

// "%04d-%02d-%02d %02d:%02d" direction "%3d," "%3d," "%c," "%3d," x4 "%16s"
std::optional<AuditEntry> ParseAuditLine(const std::string& text) {
  const std::string_view line(text);
  AuditEntry entry;
  std::size_t at = 0;
  if (!ReadNumber(line, at, entry.Year, 4, false) || !Expect(line, at, '-') ||
      !ReadNumber(line, at, entry.Month, 2, false) || !Expect(line, at, '-') ||
      !ReadNumber(line, at, entry.Day, 2, false) || !Expect(line, at, ' ') ||
      !ReadNumber(line, at, entry.Hour, 2, false) || !Expect(line, at, ':') ||
      !ReadNumber(line, at, entry.Minute, 2, false)) {
    return std::nullopt;
  }
  if (entry.Year < 2000 || entry.Year > 2255) return std::nullopt;
  const std::string_view piece = line.substr(at, 4);
  if (piece == "In ,") {
    entry.Direction = "In";
  } else if (piece == "Out,") {
    entry.Direction = "Out";
  } else if (piece == "???,") {
    entry.Direction = "???";
  } else {
    return std::nullopt;
  }
  at += 4;
  for (std::size_t k = 0; k < 2; ++k) {
    if (!ReadNumber(line, at, entry.Numbers[k], 1, true) || !Expect(line, at, ',')) {
      return std::nullopt;
    }
  }
  if (at >= line.size()) return std::nullopt;
  entry.Character = line[at++];
  if (!Expect(line, at, ',')) return std::nullopt;
  for (std::size_t k = 2; k < 6; ++k) {
    if (!ReadNumber(line, at, entry.Numbers[k], 1, true) || !Expect(line, at, ',')) {
      return std::nullopt;
    }
  }
  if (entry.Numbers[0] > 0xFFFF || entry.Numbers[5] > 0xFFFF) return std::nullopt;
  for (std::size_t k = 1; k < 5; ++k) {
    if (entry.Numbers[k] > 0xFF) return std::nullopt;
  }
  // The text is right-aligned in exactly 16 columns and holds no NUL.
  const std::string_view column = line.substr(at);
  if (column.size() != kTextColumns || column.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t first = column.find_first_not_of(' ');
  entry.Text = first == std::string_view::npos ? std::string() : std::string(column.substr(first));
  entry.Line = text;
  return entry;
}

nlohmann::ordered_json AuditEntryJson(const AuditEntry& entry) {
  char date[32];
  char time[16];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u", entry.Year, entry.Month, entry.Day);
  std::snprintf(time, sizeof time, "%02u:%02u", entry.Hour, entry.Minute);
  nlohmann::ordered_json json = {
      {"date", date},
      {"time", time},
      {"year", entry.Year},
      {"month", entry.Month},
      {"day", entry.Day},
      {"hour", entry.Hour},
      {"minute", entry.Minute},
      {"direction", entry.Direction},
      {"numbers", entry.Numbers},
      {"character", BytesAsText(std::string(1, entry.Character))},
      {"text", BytesAsText(entry.Text)},
      {"line", BytesAsText(entry.Line)},
  };
  if (entry.Second) json["second"] = *entry.Second;
  return json;
}

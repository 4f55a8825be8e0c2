// The diagnostic report's format, written down once for the writer and the reader: the line
// end, the header line that opens each capture's block, the "Audit Log." heading and the layout
// of an audit line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

// Every line of the report ends in CR LF.
inline constexpr std::string_view kReportLineEnd = "\r\n";

// What every block's header line begins with, before its time.
inline constexpr std::string_view kReportHeaderTitle = "Logger Diagnostic Data";

// "Logger Diagnostic Data DD\MM\YYYY HH:MM:SS" (each \ one backslash), in UTC.
std::string ReportHeaderLine(const UtcDateTime& time);
// The time of such a line, or false when the line is none. `valid` says whether the date and
// time can exist (a header of another tool may carry an impossible one).
bool ParseHeaderLine(std::string_view line, UtcDateTime& time, bool& valid);
// The header's date and time as written, "DD\MM\YYYY HH:MM:SS", from a header line.
std::string_view HeaderTimeText(std::string_view headerLine);

// The heading of the audit section; an empty line comes before it.
inline constexpr std::string_view kAuditHeading = "Audit Log.";

// An audit entry's direction byte: 'I' in, 'O' out, any other byte neither.
enum class AuditDirection { In, Out, Neither };
AuditDirection DirectionOfByte(unsigned char byte);
// "In ,", "Out," or "???,": the piece of the audit line, always four characters.
std::string_view DirectionPiece(AuditDirection direction);
// "In", "Out" or "???".
std::string_view DirectionName(AuditDirection direction);

inline constexpr std::size_t kAuditTextColumns = 16;

// What an audit line shows of a record. The record's second is not printed.
struct AuditLine {
  unsigned Year = 0;  // the full year (the record's year byte + 2000)
  unsigned Month = 0;
  unsigned Day = 0;
  unsigned Hour = 0;
  unsigned Minute = 0;
  AuditDirection Direction = AuditDirection::Neither;
  std::array<unsigned, 6> Numbers{};  // Word1, Byte3, Byte11, Byte12, Byte13, Word14
  char Character = 0;                 // Char10, any byte (a NUL included)
  std::string Text;                   // up to 16 bytes, no NUL
};

// "%04d-%02d-%02d %02d:%02d" direction "%3d,%3d,%c,%3d,%3d,%3d,%3d," "%16s", no line end.
std::string FormatAuditLine(const AuditLine& line);
// The fields of an audit line, or nothing when the line is not one.
std::optional<AuditLine> ParseAuditLine(std::string_view line);

// "2024-03-07" and "09:05", as the audit line shows them.
std::string AuditDateText(unsigned year, unsigned month, unsigned day);
std::string AuditTimeText(unsigned hour, unsigned minute);

/*
 * Writes the report's header line and audit lines and reads them back. The readers walk a line
 * with a shared position that each small helper moves forward, and the first piece that does not
 * match ends the parse. Writer and reader have to agree on every separator and width, so a change
 * to one needs the same change to the other; the direction pieces are shared by both.
 */
#include "capture/report_format.h"

#include <algorithm>
#include <cstdio>

#include "capture/calendar.h"

namespace {

// The title and one space.
constexpr std::size_t kHeaderStartLength = kReportHeaderTitle.size() + 1;
// "DD\MM\YYYY HH:MM:SS"
constexpr std::size_t kHeaderTimeLength = 19;

// Takes digits only, so a sign or a blank fails; `value` may hold a partial number after a
// failure.
bool ReadFixed(std::string_view text, std::size_t at, std::size_t digits, int& value) {
  if (at + digits > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Appends printf output to a line that may already hold NUL bytes.
template <typename... Values>
void Append(std::string& line, const char* format, Values... values) {
  char piece[64];
  const int length = std::snprintf(piece, sizeof piece, format, values...);
  // snprintf gives the length it would have written: never more than the buffer holds.
  if (length > 0) line.append(piece, std::min(static_cast<std::size_t>(length), sizeof piece - 1));
}

// A number as printf's %u with a width: `width` characters at least, padded on the left with
// `pad` ('0' for %02u, ' ' for %3u). Written by hand: the audit section and the stage split
// format many lines, and printf is most of their time.
void AppendNumber(std::string& line, unsigned value, std::size_t width, char pad) {
  // Digits are collected from the last to the first and then written in reverse. A 32-bit value
  // has ten at most, so twelve places are enough.
  char digits[12];
  std::size_t count = 0;
  // The loop runs at least once, so that 0 is written as "0" and not as nothing.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The width is a minimum: 7 in width 3 gets two pads, while 1234 keeps all its digits.
  if (count < width) line.append(width - count, pad);
  while (count > 0) line.push_back(digits[--count]);
}

// A decimal number of at least `minDigits` digits (six at most) at `at`, after blanks when
// `leadingSpaces` allows them ("%3d" pads with spaces).
bool ReadNumber(std::string_view line, std::size_t& at, unsigned& value, std::size_t minDigits,
                bool leadingSpaces) {
  if (leadingSpaces) {
    while (at < line.size() && line[at] == ' ') ++at;
  }
  std::size_t digits = 0;
  value = 0;
  // Stopping after six digits keeps the value at 999999 or less, so it cannot overflow.
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 6) {
    value = value * 10 + static_cast<unsigned>(line[at] - '0');
    ++at;
    ++digits;
  }
  // A seventh digit would still stand at `at`, so a longer number is refused and not split in two.
  return digits >= minDigits && (at >= line.size() || line[at] < '0' || line[at] > '9');
}

bool Expect(std::string_view line, std::size_t& at, char c) {
  if (at >= line.size() || line[at] != c) return false;
  ++at;
  return true;
}

constexpr unsigned kFirstYear = 2000;
constexpr unsigned kLastYear = 2000 + 255;

// Only the shape is checked here; the digit counts are minimums, and ParseAuditLine checks the
// year's range.
bool ReadDateAndTime(std::string_view line, std::size_t& at, AuditLine& entry) {
  return ReadNumber(line, at, entry.Year, 4, false) && Expect(line, at, '-') &&
         ReadNumber(line, at, entry.Month, 2, false) && Expect(line, at, '-') &&
         ReadNumber(line, at, entry.Day, 2, false) && Expect(line, at, ' ') &&
         ReadNumber(line, at, entry.Hour, 2, false) && Expect(line, at, ':') &&
         ReadNumber(line, at, entry.Minute, 2, false);
}

bool ReadDirection(std::string_view line, std::size_t& at, AuditDirection& direction) {
  // `at` never passes the end of the line, which substr needs; a line that ends here gives an
  // empty piece that matches no direction.
  const std::string_view piece = line.substr(at, 4);
  for (const AuditDirection candidate :
       {AuditDirection::In, AuditDirection::Out, AuditDirection::Neither}) {
    if (piece == DirectionPiece(candidate)) {
      direction = candidate;
      at += piece.size();
      return true;
    }
  }
  return false;
}

// "%3d," for numbers first to last - 1 of the entry.
bool ReadNumbers(std::string_view line, std::size_t& at, AuditLine& entry, std::size_t first,
                 std::size_t last) {
  for (std::size_t k = first; k < last; ++k) {
    if (!ReadNumber(line, at, entry.Numbers[k], 1, true) || !Expect(line, at, ',')) return false;
  }
  return true;
}

// Word1 and Word14 are 16-bit, the four others 8-bit.
bool NumbersFitTheirFields(const AuditLine& entry) {
  // ReadNumber lets values up to 999999 through, so 65536 in the first slot or 256 in the second
  // is refused here.
  if (entry.Numbers[0] > 0xFFFF || entry.Numbers[5] > 0xFFFF) return false;
  return std::all_of(entry.Numbers.begin() + 1, entry.Numbers.begin() + 5,
                     [](unsigned n) { return n <= 0xFF; });
}

}  // namespace

std::string ReportHeaderLine(const UtcDateTime& time) {
  std::string line(kReportHeaderTitle);
  line.push_back(' ');
  // 5 March 2024, 07:08:09 becomes "05\03\2024 07:08:09", the 19 characters that ParseHeaderLine
  // expects.
  Append(line, "%02d\\%02d\\%04d %02d:%02d:%02d", time.Day, time.Month, time.Year, time.Hour,
         time.Minute, time.Second);
  return line;
}

// The result tells only whether the line has the header's shape; `valid` then holds CanExist's
// answer about the time. On false, neither output is touched.
bool ParseHeaderLine(std::string_view line, UtcDateTime& time, bool& valid) {
  // The exact length comes first, because the fixed positions read below rely on it.
  if (line.size() != kHeaderStartLength + kHeaderTimeLength ||
      line.substr(0, kReportHeaderTitle.size()) != kReportHeaderTitle ||
      line[kReportHeaderTitle.size()] != ' ') {
    return false;
  }
  const std::size_t at = kHeaderStartLength;
  if (line[at + 2] != '\\' || line[at + 5] != '\\' || line[at + 10] != ' ' ||
      line[at + 13] != ':' || line[at + 16] != ':') {
    return false;
  }
  UtcDateTime read;
  if (!ReadFixed(line, at, 2, read.Day) || !ReadFixed(line, at + 3, 2, read.Month) ||
      !ReadFixed(line, at + 6, 4, read.Year) || !ReadFixed(line, at + 11, 2, read.Hour) ||
      !ReadFixed(line, at + 14, 2, read.Minute) || !ReadFixed(line, at + 17, 2, read.Second)) {
    return false;
  }
  time = read;
  valid = CanExist(time);
  return true;
}

std::string_view HeaderTimeText(std::string_view headerLine) {
  // Only the length is checked, not the title, so the caller must already know that this is a
  // header line.
  if (headerLine.size() < kHeaderStartLength) return {};
  return headerLine.substr(kHeaderStartLength);
}

AuditDirection DirectionOfByte(unsigned char byte) {
  if (byte == 'I') return AuditDirection::In;
  if (byte == 'O') return AuditDirection::Out;
  return AuditDirection::Neither;
}

std::string_view DirectionPiece(AuditDirection direction) {
  // Each piece is four characters long, blank included, because ReadDirection compares exactly
  // four.
  switch (direction) {
    case AuditDirection::In:
      return "In ,";
    case AuditDirection::Out:
      return "Out,";
    case AuditDirection::Neither:
      break;
  }
  return "???,";
}

std::string_view DirectionName(AuditDirection direction) {
  const std::string_view piece = DirectionPiece(direction);
  return piece.substr(0, piece.find_first_of(" ,"));
}

std::string FormatAuditLine(const AuditLine& entry) {
  std::string line;
  line.reserve(80);
  line += AuditDateText(entry.Year, entry.Month, entry.Day);
  line.push_back(' ');
  line += AuditTimeText(entry.Hour, entry.Minute);
  // Nothing separates the time from the direction: 07:08 and In give "07:08In ,".
  line += DirectionPiece(entry.Direction);
  const auto number = [&](unsigned value) {
    AppendNumber(line, value, 3, ' ');
    line.push_back(',');
  };
  const auto& n = entry.Numbers;
  number(n[0]);
  number(n[1]);
  line.push_back(entry.Character);
  line.push_back(',');
  for (std::size_t k = 2; k < 6; ++k) number(n[k]);
  // %16s: right-aligned in 16 columns, up to a NUL.
  const std::string_view text(entry.Text.c_str());
  // A longer text is written whole, not cut, and ParseAuditLine then refuses the line because its
  // last column is not 16 wide.
  if (text.size() < kAuditTextColumns) line.append(kAuditTextColumns - text.size(), ' ');
  line.append(text);
  return line;
}

std::optional<AuditLine> ParseAuditLine(std::string_view line) {
  AuditLine entry;
  std::size_t at = 0;
  if (!ReadDateAndTime(line, at, entry)) return std::nullopt;
  // ReadNumber accepts four to six digits, so 1999 and 10000 both get this far.
  if (entry.Year < kFirstYear || entry.Year > kLastYear) return std::nullopt;
  if (!ReadDirection(line, at, entry.Direction) || !ReadNumbers(line, at, entry, 0, 2)) {
    return std::nullopt;
  }
  if (at >= line.size()) return std::nullopt;
  // Taken by position, whatever it is, so a comma can be the character too.
  entry.Character = line[at++];
  if (!Expect(line, at, ',') || !ReadNumbers(line, at, entry, 2, 6)) return std::nullopt;
  if (!NumbersFitTheirFields(entry)) return std::nullopt;
  // The text is right-aligned in exactly 16 columns and holds no NUL.
  const std::string_view column = line.substr(at);
  if (column.size() != kAuditTextColumns || column.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Leading blanks of the text itself cannot be told from padding and are lost with it; a column
  // of blanks leaves Text as it was.
  const std::size_t first = column.find_first_not_of(' ');
  if (first != std::string_view::npos) entry.Text = std::string(column.substr(first));
  return entry;
}

std::string AuditDateText(unsigned year, unsigned month, unsigned day) {
  std::string text;
  // The widths are minimums padded with zeros: 2024, 3, 5 gives "2024-03-05".
  AppendNumber(text, year, 4, '0');
  text.push_back('-');
  AppendNumber(text, month, 2, '0');
  text.push_back('-');
  AppendNumber(text, day, 2, '0');
  return text;
}

std::string AuditTimeText(unsigned hour, unsigned minute) {
  std::string text;
  AppendNumber(text, hour, 2, '0');
  text.push_back(':');
  AppendNumber(text, minute, 2, '0');
  return text;
}

/*
 * Sorts the audit records of a memory image newest first and writes those in use to the report,
 * one line of comma-separated fields each. Sorting works on the caller's own bytes, so the image
 * stays reordered after the section is written. The heading goes out next, then each slot that
 * holds an entry, in slot order. A failed write ends the section at once with 0.
 */
#include "mainform/audit_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mainform/report_file.h"

namespace {

constexpr std::size_t kTextBytes = 16;
constexpr const char* kAuditHeading = "\r\nAudit Log.\r\n";

// The time-stamp bytes, most significant first: year, month, day, hour, minute, second.
constexpr std::size_t kTimeStampKeys[] = {9, 8, 7, 6, 5, 4};

// Each piece has four characters and brings its own comma, so an unknown direction byte leaves the
// columns in place.
const char* DirectionPiece(unsigned char direction) {
  if (direction == 'I') return "In ,";
  if (direction == 'O') return "Out,";
  return "???,";
}

// Appends printf output to a line that may already hold NUL bytes.
template <typename... Values>
void Append(std::string& line, const char* format, Values... values) {
  char piece[64];
  const int length = std::snprintf(piece, sizeof piece, format, values...);
  // snprintf gives the length it would have written: never more than the buffer holds.
  if (length > 0) line.append(piece, std::min(static_cast<std::size_t>(length), sizeof piece - 1));
}

}  // namespace

// Text that fills all 16 bytes has no NUL after it, so the search stops at the field's end instead
// of reading on.
std::string AuditRecord::Text() const {
  const auto* text = reinterpret_cast<const char*>(Bytes + 16);
  const void* nul = std::memchr(text, '\0', kTextBytes);
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : kTextBytes;
  return std::string(text, length);
}

// Negative when `a` is newer: year bytes 24 and 23 give -1 and the later keys are not looked at. 0
// means equal down to the second.
int CompareAuditRecords(const AuditRecord& a, const AuditRecord& b) {
  for (std::size_t key : kTimeStampKeys) {
    const unsigned char left = a.Data()[key];
    const unsigned char right = b.Data()[key];
    if (left != right) return left > right ? -1 : 1;
  }
  return 0;
}

// Exchange passes over neighbouring slots until one pass exchanges nothing: stable, in place,
// one record of temporary storage.
void SortAuditRecords(unsigned char* image) {
  unsigned char spare[kAuditRecordBytes];
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (std::size_t slot = 0; slot + 1 < kAuditSlots; ++slot) {
      unsigned char* current = image + slot * kAuditRecordBytes;
      unsigned char* next = current + kAuditRecordBytes;
      // Only a strictly older record moves down. Exchanging equal stamps too would lose their
      // order and keep the loop running for ever.
      if (CompareAuditRecords(AuditRecord(current), AuditRecord(next)) > 0) {
        std::memcpy(spare, current, kAuditRecordBytes);
        std::memcpy(current, next, kAuditRecordBytes);
        std::memcpy(next, spare, kAuditRecordBytes);
        exchanged = true;
      }
    }
  }
}

std::string FormatAuditLine(const AuditRecord& record) {
  std::string line;
  // A year byte of 24 prints as 2024. No separator follows the minute: the line goes on as
  // "14:07In ,".
  Append(line, "%04d-%02d-%02d %02d:%02d", static_cast<int>(record.Year()) + 2000,
         static_cast<int>(record.Month()), static_cast<int>(record.Day()),
         static_cast<int>(record.Hour()), static_cast<int>(record.Minute()));
  line += DirectionPiece(record.Direction());
  Append(line, "%3d,", static_cast<int>(record.Word1()));
  Append(line, "%3d,", static_cast<int>(record.Byte3()));
  // The byte goes in unchanged, even a NUL, so the line has to be written by its size and not as a
  // C string.
  line.push_back(static_cast<char>(record.Char10()));
  line.push_back(',');
  Append(line, "%3d,", static_cast<int>(record.Byte11()));
  Append(line, "%3d,", static_cast<int>(record.Byte12()));
  Append(line, "%3d,", static_cast<int>(record.Byte13()));
  Append(line, "%3d,", static_cast<int>(record.Word14()));
  Append(line, "%16s", record.Text().c_str());
  return line;
}

int WriteAuditSection(MemoryImageBytes& image, std::FILE* report) {
  SortAuditRecords(image);
  if (!WriteReportBytes(report, kAuditHeading, std::strlen(kAuditHeading))) return 0;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(image + slot * kAuditRecordBytes);
    if (!record.HoldsEntry()) continue;
    const std::string line = FormatAuditLine(record) + "\r\n";
    if (!WriteReportBytes(report, line.data(), line.size())) return 0;
  }
  return 1;
}

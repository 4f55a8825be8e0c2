/*
 * Turns the memory image into the report's audit section. The slots are sorted in place first,
 * then each slot that holds an entry is copied into an AuditLine, formatted and written. The
 * caller's image therefore stays reordered, even when a write fails. An AuditRecord only points
 * into the image, so it shows whatever its slot holds when it is read.
 */
#include "capture/audit_log.h"

#include <cstring>

#include "capture/report_file.h"

namespace {

constexpr std::size_t kTextBytes = 16;

// The time-stamp bytes, most significant first: year, month, day, hour, minute, second.
constexpr std::size_t kTimeStampKeys[] = {9, 8, 7, 6, 5, 4};

}  // namespace

std::string AuditRecord::Text() const {
  // The text is the record's second half and need not end in a NUL; the bounded search keeps a
  // full text from running into the next slot.
  const auto* text = reinterpret_cast<const char*>(Bytes + 16);
  const void* nul = std::memchr(text, '\0', kTextBytes);
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : kTextBytes;
  return std::string(text, length);
}

int CompareAuditRecords(const AuditRecord& a, const AuditRecord& b) {
  for (std::size_t key : kTimeStampKeys) {
    const unsigned char left = a.Data()[key];
    const unsigned char right = b.Data()[key];
    // The first differing byte decides: year 24 against 23 gives -1 whatever the months are.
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
      // Equal stamps must not be exchanged: the order would not be stable, and the passes would
      // never end.
      if (CompareAuditRecords(AuditRecord(current), AuditRecord(next)) > 0) {
        std::memcpy(spare, current, kAuditRecordBytes);
        std::memcpy(current, next, kAuditRecordBytes);
        std::memcpy(next, spare, kAuditRecordBytes);
        exchanged = true;
      }
    }
  }
}

AuditLine AuditLineOf(const AuditRecord& record) {
  AuditLine line;
  line.Year = record.Year() + 2000;
  line.Month = record.Month();
  line.Day = record.Day();
  line.Hour = record.Hour();
  line.Minute = record.Minute();
  line.Direction = DirectionOfByte(record.Direction());
  line.Numbers = {record.Word1(),  record.Byte3(),  record.Byte11(),
                  record.Byte12(), record.Byte13(), record.Word14()};
  line.Character = static_cast<char>(record.Char10());
  line.Text = record.Text();
  return line;
}

std::string FormatAuditLine(const AuditRecord& record) {
  return FormatAuditLine(AuditLineOf(record));
}

int WriteAuditSection(MemoryImageBytes& image, ReportSink& report) {
  SortAuditRecords(image);
  if (!report.WriteLine("") || !report.WriteLine(kAuditHeading)) return 0;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(image + slot * kAuditRecordBytes);
    // Empty slots are skipped, not taken as the end: a year byte of 0x2D sorts as 45, ahead of
    // entries from 2024.
    if (record.HoldsEntry() && !report.WriteLine(FormatAuditLine(record))) return 0;
  }
  return 1;
}

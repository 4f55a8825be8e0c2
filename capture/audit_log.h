// The logger's audit records: 32 bytes each, 512 of them filling the memory image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/memory_image.h"
#include "capture/report_format.h"

inline constexpr std::size_t kAuditRecordBytes = 32;
inline constexpr std::size_t kAuditSlots = 512;

// A read-only view of one record in memory; 16-bit fields are stored low byte first.
class AuditRecord {
 public:
  explicit AuditRecord(const unsigned char* bytes) : Bytes(bytes) {}

  unsigned char Direction() const { return Bytes[0]; }
  std::uint16_t Word1() const { return Word(1); }
  unsigned Byte3() const { return Bytes[3]; }
  unsigned Second() const { return Bytes[4]; }
  unsigned Minute() const { return Bytes[5]; }
  unsigned Hour() const { return Bytes[6]; }
  unsigned Day() const { return Bytes[7]; }
  unsigned Month() const { return Bytes[8]; }
  unsigned Year() const { return Bytes[9]; }
  unsigned char Char10() const { return Bytes[10]; }
  unsigned Byte11() const { return Bytes[11]; }
  unsigned Byte12() const { return Bytes[12]; }
  unsigned Byte13() const { return Bytes[13]; }
  std::uint16_t Word14() const { return Word(14); }
  // The text: up to the first NUL, at most 16 bytes.
  std::string Text() const;

  // A slot holds an entry unless its year is 0 or 0x2D ('-').
  bool HoldsEntry() const { return Year() != 0 && Year() != 0x2D; }
  const unsigned char* Data() const { return Bytes; }

 private:
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(Bytes[at] | (Bytes[at + 1] << 8));
  }
  const unsigned char* Bytes;
};

// -1 when a is newer than b, +1 when older, 0 for equal time stamps (year down to second).
int CompareAuditRecords(const AuditRecord& a, const AuditRecord& b);

// Orders the slots of an image newest first, in place; equal time stamps keep their order.
void SortAuditRecords(unsigned char* image);

// What the audit line of a record shows.
AuditLine AuditLineOf(const AuditRecord& record);
// The report line of one record, without its line end (may hold a NUL byte from Char10).
std::string FormatAuditLine(const AuditRecord& record);

class ReportSink;
// Sorts the image's records newest first, then appends the "Audit Log." section to the report.
// 0 when a write failed.
int WriteAuditSection(MemoryImageBytes& image, ReportSink& report);

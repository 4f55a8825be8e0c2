// Fuzzes the audit section over arbitrary memory images.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/audit_log.h"
#include "capture/memory_image.h"
#include "capture/report_file.h"
#include "tests/support/collected_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryImageBytes image;
  std::memset(image, 0, sizeof image);
  std::memcpy(image, data, std::min(size, sizeof image));
  std::size_t entries = 0;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    entries += AuditRecord(image + slot * kAuditRecordBytes).HoldsEntry() ? 1 : 0;
  }

  CollectedLines report;
  if (WriteAuditSection(image, report) != 1) __builtin_trap();
  const std::string& section = report.Text;

  if (section.rfind("\r\nAudit Log.\r\n", 0) != 0) __builtin_trap();
  // One CR LF per entry after the heading; a record's own bytes can hold CR LF too.
  std::size_t lineEnds = 0;
  for (std::size_t at = section.find("\r\n"); at != std::string::npos;
       at = section.find("\r\n", at + 2)) {
    ++lineEnds;
  }
  if (lineEnds < entries + 2) __builtin_trap();
  // Newest first, in place.
  for (std::size_t slot = 0; slot + 1 < kAuditSlots; ++slot) {
    const AuditRecord a(image + slot * kAuditRecordBytes);
    const AuditRecord b(image + (slot + 1) * kAuditRecordBytes);
    if (CompareAuditRecords(a, b) > 0) __builtin_trap();
  }
  return 0;
}

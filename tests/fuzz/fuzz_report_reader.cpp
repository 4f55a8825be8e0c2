// Fuzzes the report reader: any file, however its headers, audit lines and line ends are
// broken, is read without a crash, every line is accounted for, and the JSON and CSV can be
// made. The first 32 bytes also make an audit record whose line must read back as itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report_data/audit_entry.h"
#include "report_data/report_export.h"
#include "report_data/report_reader.h"

namespace {

void CheckAuditLineReadsBack(const std::uint8_t* data, std::size_t size) {
  if (size < kAuditRecordBytes) return;
  const AuditRecord record(data);
  if (!record.HoldsEntry()) return;
  const auto entry = ParseAuditLine(FormatAuditLine(record));
  if (!entry) __builtin_trap();
  const AuditEntry expected = AuditEntryOf(record);
  if (entry->Numbers != expected.Numbers || entry->Character != expected.Character ||
      entry->Year != expected.Year || entry->Minute != expected.Minute ||
      entry->Direction != expected.Direction) {
    __builtin_trap();
  }
  // A text that begins with blanks cannot be told from its right-aligning blanks.
  if (!expected.Text.empty() && expected.Text[0] != ' ' && entry->Text != expected.Text) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReportContents contents = ReadReport(bytes);
  std::size_t accounted = contents.Leading.size();
  for (const ReportBlock& block : contents.Blocks) {
    accounted += 1 + block.Lines.size() + block.Audit.size() + block.Unplaced.size() +
                 (block.HasAuditSection ? 2 : 0);
  }
  // Only the empty line before each header is part of no list.
  if (accounted > contents.LineCount || accounted + contents.Blocks.size() < contents.LineCount) {
    __builtin_trap();
  }
  const std::string json = ReportJson(contents, "fuzz.txt").dump();
  const std::string csv = ReportCsv(contents);
  if (json.empty() || csv.empty()) __builtin_trap();
  CheckAuditLineReadsBack(data, size);
  return 0;
}

// Fuzzes the report reader: any file, however its headers, audit lines and line ends are
// broken, is read without a crash, every line is accounted for, in pieces of any size the same
// way as whole, its JSON parses, the findings of its blocks agree with their counts, and its
// CSV shown on a terminal carries no control character raw. The first 32 bytes also make an
// audit record whose line must read back as itself.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "capture/audit_log.h"
#include "capture/report_format.h"
#include "report_data/report_export.h"
#include "report_data/report_reader.h"

namespace {

void CheckAuditLineReadsBack(const std::uint8_t* data, std::size_t size) {
  if (size < kAuditRecordBytes) return;
  const AuditRecord record(data);
  if (!record.HoldsEntry()) return;
  const auto entry = ParseAuditLine(FormatAuditLine(record));
  if (!entry) __builtin_trap();
  const AuditLine expected = AuditLineOf(record);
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

// The JSON document of the file fed in pieces of `size` bytes.
std::string JsonInPieces(std::string_view bytes, std::size_t size) {
  StringOutput out;
  const auto writer = MakeJsonWriter(out, "fuzz.txt");
  ReportReader reader(*writer);
  for (std::size_t at = 0; at < bytes.size(); at += size) reader.Feed(bytes.substr(at, size));
  reader.Finish();
  return out.Text;
}

// The findings and facts of each complete block agree with the block's counts: whatever the
// file holds, no finding counts more entries than there are, the slots add up, a full memory
// is full.
void CheckFindingsAgreeWithTheCounts(const nlohmann::json& document) {
  std::size_t before = 0;  // entries of the complete block before, 0 for none
  for (const auto& block : document["blocks"]) {
    if (!block["complete"].get<bool>()) {
      if (!block["findings"].is_null() || !block["facts"].is_null()) __builtin_trap();
      continue;
    }
    const std::size_t entries = block["audit"].size();
    std::size_t erased = 0;
    std::set<std::string> codes;
    for (const auto& finding : block["findings"]) {
      const std::string code = finding["code"];
      const std::size_t count = finding["count"];
      if (count == 0 || !codes.insert(code).second) __builtin_trap();
      if (code == "erased") erased = count;
      if (code == "gone" && count > before) __builtin_trap();
      if (code == "full" && (count != kAuditSlots || entries < kAuditSlots)) __builtin_trap();
      if (code != "gone" && code != "full" && count > entries) __builtin_trap();
      if (code == "duplicate" && count >= entries) __builtin_trap();
    }
    const auto& slots = block["facts"]["slots"];
    if (!slots.is_null()) {
      const std::size_t sum = slots["holding"].get<std::size_t>() +
                              slots["empty"].get<std::size_t>() +
                              slots["neverFilled"].get<std::size_t>();
      if (sum != kAuditSlots || slots["holding"].get<std::size_t>() != entries) __builtin_trap();
    }
    const auto& rate = block["facts"]["rate"];
    if (!rate.is_null()) {
      const std::size_t events = entries - erased;
      if (rate["entriesInYear"].get<std::size_t>() > events) __builtin_trap();
      if (rate["freeSlots"].get<std::size_t>() != kAuditSlots - std::min(events, kAuditSlots)) {
        __builtin_trap();
      }
      if (rate["freeSlotsLastMonths"].is_null() != (rate["entriesInYear"] == 0)) __builtin_trap();
    }
    before = entries;
  }
}

// The CSV as a terminal is shown it, in pieces of `size` bytes: not a control character raw
// (C0 but for the line ends, DEL, C1 as UTF-8), however the pieces split the text.
void CheckCsvOnATerminal(std::string_view csv, std::size_t size) {
  StringOutput shown;
  TerminalSafeOutput terminal(shown);
  for (std::size_t at = 0; at < csv.size(); at += size) terminal.Write(csv.substr(at, size));
  terminal.Finish();
  const std::string& text = shown.Text;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    const bool lineEnd = c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
    if ((c < 0x20 && !lineEnd) || c == 0x7F) __builtin_trap();
    if (c == 0xC2 && at + 1 < text.size() &&
        (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80) {
      __builtin_trap();
    }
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
  const std::string json = ReportJson(bytes, "fuzz.txt");
  // Where the pieces end changes nothing.
  if (JsonInPieces(bytes, 1 + size % 7) != json) __builtin_trap();
  const auto document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || document["blocks"].size() != contents.Blocks.size()) {
    __builtin_trap();
  }
  for (const unsigned char c : json) {
    if (c < 0x20 && c != '\n') __builtin_trap();  // every control escaped
  }
  CheckFindingsAgreeWithTheCounts(document);
  // A CSV row per audit entry, whatever the entries hold.
  const std::string csv = ReportCsv(bytes);
  std::size_t entries = 0;
  for (const ReportBlock& block : contents.Blocks) entries += block.Audit.size();
  std::size_t rows = 0;
  bool quoted = false;
  for (const char c : csv) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) ++rows;
  }
  if (rows != entries + 1) __builtin_trap();
  CheckCsvOnATerminal(csv, 1 + size % 5);
  CheckAuditLineReadsBack(data, size);
  return 0;
}

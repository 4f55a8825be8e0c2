#include "report_data/capture_record.h"

#include <cstdio>

#include "capture/audit_log.h"
#include "capture/messages.h"
#include "capture/report_format.h"
#include "report_data/audit_entry.h"
#include "report_data/byte_text.h"
#include "report_data/json_text.h"
#include "report_data/text_output.h"

namespace {

// The filled addresses as runs of consecutive addresses, each with its bytes.
nlohmann::ordered_json FilledRanges(const MemoryImageBytes& memory,
                                    const std::bitset<kMemoryImageBytes>& filled) {
  nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
  std::size_t address = 0;
  while (address < kMemoryImageBytes) {
    if (!filled[address]) {
      ++address;
      continue;
    }
    const std::size_t start = address;
    while (address < kMemoryImageBytes && filled[address]) ++address;
    const std::string_view bytes(reinterpret_cast<const char*>(memory + start), address - start);
    ranges.push_back({{"start", start}, {"length", address - start}, {"hex", HexOf(bytes)}});
  }
  return ranges;
}

}  // namespace

CaptureRecord::CaptureRecord(std::string port) {
  Record = {
      {"kind", "quorvane-capture"},
      {"schemaVersion", 1},
      {"program", {{"name", "quorvane-cli"}, {"version", kVersion}, {"title", kApplicationTitle}}},
      {"port", BytesAsText(port)},
      {"start", nullptr},
      {"end", nullptr},
      {"header", nullptr},
      {"stages", nlohmann::ordered_json::array()},
      {"bytesRead", 0},
      {"outcome", nullptr},
      {"audit", nullptr},
      {"memory", nullptr},
  };
}

void CaptureRecord::RunStarted(const UtcDateTime& header) {
  Record["start"] = IsoUtcTime(header);
  Record["header"] = ReportHeaderLine(header);
}

void CaptureRecord::StageStarted(const CaptureStage& stage, std::uint32_t baudRate) {
  Record["stages"].push_back({
      {"stage", stage.Number},
      {"statusText", stage.StatusText},
      {"command", BytesAsText(stage.Command)},
      {"commandHex", HexOf(stage.Command)},
      {"runner", stage.Runner == StageRunner::Required ? "required" : "plain"},
      {"baudRate", baudRate},
      {"lines", nlohmann::ordered_json::array()},
      {"characters", 0},
      {"lineCount", 0},
      {"ended", nullptr},
      {"result", nullptr},
  });
}

void CaptureRecord::LineReceived(const char* line, int count) {
  Record["bytesRead"] = Record["bytesRead"].get<long long>() + count;
  // A stage run on its own, outside the table, has no entry to take its lines.
  if (Record["stages"].empty()) return;
  nlohmann::ordered_json& stage = CurrentStage();
  stage["lines"].push_back(BytesAsText(line));
  stage["lineCount"] = stage["lineCount"].get<long long>() + 1;
  stage["characters"] = stage["characters"].get<long long>() + count;
}

void CaptureRecord::MemoryFilled(const MemoryImageBytes& image, const StoredRun& run) {
  for (std::size_t address = run.First; address < run.First + run.Count; ++address) {
    Memory[address] = image[address];
    Filled.set(address);
  }
}

void CaptureRecord::StageEnded(int total, StageEnd end, StageVerdict verdict) {
  if (Record["stages"].empty()) return;
  nlohmann::ordered_json& stage = CurrentStage();
  stage["characters"] = total;
  stage["ended"] = StageEndName(end);
  stage["result"] = StageVerdictName(verdict);
}

void CaptureRecord::AuditSectionWritten(const MemoryImageBytes& sorted) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(sorted + slot * kAuditRecordBytes);
    if (record.HoldsEntry()) entries.push_back(AuditEntryJson(AuditEntryOf(record)));
  }
  Record["audit"] = entries;
}

void CaptureRecord::RunEnded(const CaptureResult& result) {
  Record["end"] = IsoUtcTime(UtcNow());
  auto textOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json(BytesAsText(text));
  };
  Record["outcome"] = {{"result", CaptureOutcomeName(result.Outcome)},
                       {"message", textOrNull(result.Message)},
                       {"reason", textOrNull(result.Reason)}};
  if (Filled.any()) Record["memory"] = {{"filled", FilledRanges(Memory, Filled)}};
}

bool CaptureRecord::WriteTo(const std::string& path, std::string& reason) const {
  FileOutput out;
  if (!out.Open(path, reason)) return false;
  out.Write(EscapeC1Controls(Record.dump(2)));
  out.Write("\n");
  return out.Commit(reason);
}

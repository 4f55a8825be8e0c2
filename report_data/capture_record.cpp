#include "report_data/capture_record.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "mainform/audit_log.h"
#include "mainform/messages.h"
#include "mainform/report_file.h"
#include "mainform/tform1.h"
#include "report_data/audit_entry.h"
#include "report_data/byte_text.h"

namespace {

constexpr int kRequiredStageCharacters = 100;

const char* EndName(StageEnd end) {
  switch (end) {
    case StageEnd::Silence:
      return "silence";
    case StageEnd::ReportNotWritten:
      return "report-not-written";
    case StageEnd::ConnectionLost:
      return "connection-lost";
    case StageEnd::Stopped:
      return "stopped";
  }
  return "silence";
}

const char* OutcomeName(CaptureOutcome outcome) {
  switch (outcome) {
    case CaptureOutcome::NotRun:
      return "not-run";
    case CaptureOutcome::Cancelled:
      return "cancelled";
    case CaptureOutcome::Complete:
      return "complete";
    case CaptureOutcome::ReportNotOpened:
      return "report-not-opened";
    case CaptureOutcome::ReportNotWritten:
      return "report-not-written";
    case CaptureOutcome::PortNotOpened:
      return "port-not-opened";
    case CaptureOutcome::LoggerNotAnswering:
      return "logger-not-answering";
    case CaptureOutcome::ConnectionLost:
      return "connection-lost";
    case CaptureOutcome::Stopped:
      return "stopped";
  }
  return "not-run";
}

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
      {"program", {{"name", "quorvane-cli"}, {"version", "1.01"}, {"title", kApplicationTitle}}},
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
  // The repeat of stage 1 at the fallback speed is stage 1 again.
  if (stage.Condition != StageCondition::AfterSilence) ++StageNumber;
  LoadsMemory = stage.LineHandler != nullptr;
  InRequiredStage = stage.Runner == StageRunner::Required;
  Record["stages"].push_back({
      {"stage", StageNumber},
      {"statusText", stage.StatusText},
      {"command", BytesAsText(stage.Command)},
      {"commandHex", HexOf(stage.Command)},
      {"runner", InRequiredStage ? "required" : "plain"},
      {"baudRate", baudRate},
      {"lines", nlohmann::ordered_json::array()},
      {"characters", 0},
      {"lineCount", 0},
      {"ended", nullptr},
      {"result", nullptr},
  });
}

void CaptureRecord::LineReceived(const char* line, int count) {
  nlohmann::ordered_json& stage = CurrentStage();
  stage["lines"].push_back(BytesAsText(line));
  stage["lineCount"] = stage["lineCount"].get<long long>() + 1;
  stage["characters"] = stage["characters"].get<long long>() + count;
  Record["bytesRead"] = Record["bytesRead"].get<long long>() + count;
  if (LoadsMemory) {
    StoredRun run;
    LoadHexDumpLine(Memory, line, &run);
    for (std::size_t address = run.First; address < run.First + run.Count; ++address) {
      Filled.set(address);
    }
  }
}

void CaptureRecord::StageEnded(int total, StageEnd end) {
  nlohmann::ordered_json& stage = CurrentStage();
  stage["characters"] = total;
  stage["ended"] = EndName(end);
  if (end != StageEnd::Silence) {
    stage["result"] = "cut-off";
  } else if (!InRequiredStage) {
    stage["result"] = total == 0 ? "no-answer" : "accepted";
  } else {
    stage["result"] = total >= kRequiredStageCharacters ? "passed" : "too-few-characters";
  }
}

void CaptureRecord::AuditSectionWritten(const MemoryImageBytes& sorted) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(sorted + slot * kAuditRecordBytes);
    if (record.HoldsEntry()) entries.push_back(AuditEntryJson(AuditEntryOf(record)));
  }
  Record["audit"] = entries;
}

void CaptureRecord::RunEnded(CaptureOutcome outcome, const std::string& message,
                             const std::string& reason) {
  Record["end"] = IsoUtcTime(UtcNow());
  Record["outcome"] = {
      {"result", OutcomeName(outcome)},
      {"message", message.empty() ? nullptr : nlohmann::ordered_json(message)},
      {"reason", reason.empty() ? nullptr : nlohmann::ordered_json(BytesAsText(reason))}};
  if (Filled.any()) Record["memory"] = {{"filled", FilledRanges(Memory, Filled)}};
}

bool CaptureRecord::WriteTo(const std::string& path, std::string& reason) const {
  const std::filesystem::path target = PathFromUtf8(path);
  // Hidden, beside the target, so that the rename stays on one file system.
  std::filesystem::path hidden(".");
  hidden += target.filename();
  hidden += ".partial";
  const std::filesystem::path temporary = target.parent_path() / hidden;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Record.dump(2) << "\n";
    out.close();
    if (!out) {
      reason = Utf8OfPath(temporary) + ": " + std::strerror(errno != 0 ? errno : EIO);
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    reason = path + ": " + error.message();
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

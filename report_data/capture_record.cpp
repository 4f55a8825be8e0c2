/*
 * Collects the events of one capture as they arrive and turns them into a JSON document. Each
 * stage start opens an entry in the stage list, and the lines and the verdict that follow go to
 * the last entry, so the order of the calls decides where they land. Values that may never arrive
 * are optionals and come out as null, which lets a record of a run cut short be written with the
 * same keys. Text() and WriteTo() both go through Write(), which can also place the record inside
 * a larger document.
 */
#include "report_data/capture_record.h"

#include "capture/audit_log.h"
#include "capture/calendar.h"
#include "capture/report_format.h"
#include "quorvane_version.h"
#include "report_data/text_output.h"
#include "text/byte_text.h"
#include "text/json_writer.h"

namespace {

void TimeOrNull(JsonWriter& json, const std::optional<UtcDateTime>& time) {
  if (time) {
    json.Text(IsoUtcTime(*time));
  } else {
    json.Null();
  }
}

// An empty string stands for "nothing to say" here, so the reader gets null and not "".
void BytesOrNull(JsonWriter& json, const std::string& bytes) {
  if (bytes.empty()) {
    json.Null();
  } else {
    json.Bytes(bytes);
  }
}

// The filled addresses as runs of consecutive addresses, each with its bytes.
void WriteFilledRanges(JsonWriter& json, const MemoryImageBytes& memory,
                       const std::bitset<kMemoryImageBytes>& filled) {
  json.BeginArray();
  std::size_t address = 0;
  while (address < kMemoryImageBytes) {
    if (!filled[address]) {
      ++address;
      continue;
    }
    // The inner loop stops at the first gap or at the end of the image, so a run has at least one
    // byte. Addresses 0 to 15 and 32 to 47 filled give two objects, the second with start 32 and
    // length 16.
    const std::size_t start = address;
    while (address < kMemoryImageBytes && filled[address]) ++address;
    const std::string_view bytes(reinterpret_cast<const char*>(memory + start), address - start);
    json.BeginObject();
    json.Key("start");
    json.Number(start);
    json.Key("length");
    json.Number(address - start);
    json.Key("hex");
    json.Text(HexOf(bytes));
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace

void CaptureRecord::RunStarted(const UtcDateTime& header) { Start = header; }

void CaptureRecord::StageStarted(const CaptureStage& stage, std::uint32_t baudRate) {
  StageRun run;
  // Keeps only the pointer: the stage must outlive this record, since Write() reads its number,
  // texts and command later.
  run.Stage = &stage;
  run.BaudRate = baudRate;
  Stages.push_back(std::move(run));
}

void CaptureRecord::LineReceived(const char* line, int count) {
  // Counted before the check below, so the total also covers lines that belong to no entry in the
  // stage list.
  BytesRead += static_cast<std::uint64_t>(count);
  // A stage run on its own, outside the table, has no entry to take its lines.
  if (Stages.empty()) return;
  Stages.back().Lines.emplace_back(line);
  // A running sum, so that a stage that never reports its end still shows what it read;
  // StageEnded() replaces it with the final total.
  Stages.back().Characters += static_cast<std::uint64_t>(count);
}

void CaptureRecord::MemoryFilled(const MemoryImageBytes& image, const StoredRun& run) {
  // Copies only the bytes of this run and marks them, so Filled tells a byte that was dumped from
  // one that is still the initial zero. The run must lie within the image.
  for (std::size_t address = run.First; address < run.First + run.Count; ++address) {
    Memory[address] = image[address];
    Filled.set(address);
  }
}

void CaptureRecord::StageEnded(int total, StageEnd end, StageVerdict verdict) {
  if (Stages.empty()) return;
  Stages.back().Characters = static_cast<std::uint64_t>(total);
  Stages.back().Ended = end;
  Stages.back().Verdict = verdict;
}

void CaptureRecord::AuditSectionWritten(const MemoryImageBytes& sorted) {
  // Makes the list exist before any entry is found: a section without entries is written as an
  // empty array, a capture that never reached the section as null.
  Audit.emplace();
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(sorted + slot * kAuditRecordBytes);
    // Slots without an entry are skipped; the others keep the order of the sorted image.
    if (record.HoldsEntry()) Audit->push_back(AuditEntryOf(record));
  }
}

void CaptureRecord::PortOpened(const ResolvedDevice& device) { Device = device.Text; }

void CaptureRecord::PortNote(const std::string& note) { Notes.push_back(note); }

void CaptureRecord::RunEnded(const CaptureResult& result) {
  // The end time is taken when this call arrives, not from the result.
  Finished = UtcNow();
  Result = result;
}

std::string CaptureRecord::Text() const {
  JsonWriter json(JsonLayout::Indented);
  Write(json);
  json.Buffer().push_back('\n');
  return json.Buffer();
}

void CaptureRecord::Write(JsonWriter& json) const {
  json.BeginObject();
  json.Key("kind");
  json.Text("quorvane-capture");
  json.Key("schemaVersion");
  json.Number(1);
  json.Key("program");
  json.BeginObject();
  json.Key("name");
  json.Text("quorvane-cli");
  json.Key("version");
  json.Text(kVersion);
  json.Key("title");
  json.Text(kApplicationTitle);
  json.EndObject();
  json.Key("port");
  json.Bytes(Port);
  json.Key("device");
  if (Device) {
    json.Bytes(*Device);
  } else {
    json.Null();
  }
  json.Key("notes");
  json.BeginArray();
  for (const std::string& note : Notes) json.Bytes(note);
  json.EndArray();
  json.Key("start");
  TimeOrNull(json, Start);
  json.Key("end");
  TimeOrNull(json, Finished);
  json.Key("header");
  if (Start) {
    json.Text(ReportHeaderLine(*Start));
  } else {
    json.Null();
  }
  json.Key("stages");
  json.BeginArray();
  for (const StageRun& run : Stages) {
    json.BeginObject();
    json.Key("stage");
    json.Number(static_cast<std::uint64_t>(run.Stage->Number));
    json.Key("statusText");
    json.Text(run.Stage->StatusText);
    json.Key("command");
    json.Bytes(run.Stage->Command);
    json.Key("commandHex");
    // The command a second time as hex, so that its exact bytes can be read whatever characters it
    // has.
    json.Text(HexOf(run.Stage->Command));
    json.Key("runner");
    json.Text(run.Stage->Runner == StageRunner::Required ? "required" : "plain");
    json.Key("baudRate");
    json.Number(run.BaudRate);
    json.Key("lines");
    json.BeginArray();
    for (const std::string& line : run.Lines) json.Bytes(line);
    json.EndArray();
    json.Key("characters");
    json.Number(run.Characters);
    json.Key("lineCount");
    json.Number(run.Lines.size());
    json.Key("ended");
    // Null for a stage that was started but whose end was never reported; the result below follows
    // the same rule.
    if (run.Ended) {
      json.Text(StageEndName(*run.Ended));
    } else {
      json.Null();
    }
    json.Key("result");
    if (run.Verdict) {
      json.Text(StageVerdictName(*run.Verdict));
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
  json.Key("bytesRead");
  json.Number(BytesRead);
  json.Key("outcome");
  if (Result) {
    json.BeginObject();
    json.Key("result");
    json.Text(CaptureOutcomeName(Result->Outcome));
    json.Key("message");
    BytesOrNull(json, Result->Message);
    json.Key("reason");
    BytesOrNull(json, Result->Reason);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("audit");
  if (Audit) {
    json.BeginArray();
    for (const AuditEntry& entry : *Audit) {
      // Passes the second along, known here because the entries come from memory records, and asks
      // for the expanded layout.
      WriteAuditEntryJson(json, entry, entry.Line, entry.Second, true);
    }
    json.EndArray();
  } else {
    json.Null();
  }
  json.Key("memory");
  // Needs both a finished run and at least one filled byte; dumps of a run that has not ended are
  // not written.
  if (Result && Filled.any()) {
    json.BeginObject();
    json.Key("filled");
    WriteFilledRanges(json, Memory, Filled);
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
}

bool CaptureRecord::WriteTo(const std::string& path, std::string& reason) const {
  return WriteFileWhole(
      path, [&](TextOutput& out) { out.Write(Text()); }, reason);
}

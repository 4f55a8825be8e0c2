// --read --json and --jsonl: every block as one JSON object, written as the reader finds each
// piece of it: the header and time, the reply lines, whether it is complete, its audit
// entries, then its unplaced lines.
#include <memory>

#include "capture/calendar.h"
#include "report_data/audit_entry.h"
#include "report_data/health_watch.h"
#include "report_data/report_export.h"
#include "report_data/spill_buffer.h"
#include "text/json_writer.h"

namespace {

// 2: complete blocks carry their findings and facts.
constexpr unsigned kReportSchemaVersion = 2;

// `cutBytes` is left out for a line kept whole, so a consumer must read its absence as nothing
// cut.
void WriteLineJson(JsonWriter& json, const LineView& line) {
  json.BeginInlineObject();
  json.Key("line");
  json.Number(line.Number);
  json.Key("text");
  json.Bytes(line.Text);
  if (line.CutBytes > 0) {
    json.Key("cutBytes");
    json.Number(line.CutBytes);
  }
  json.EndObject();
}

// Called for complete blocks; an empty array means nothing was found, while End writes null for a
// block without an audit section.
void WriteFindingsJson(JsonWriter& json, const BlockHealth& health) {
  json.Key("findings");
  json.BeginArray();
  for (const Finding& finding : health.Findings) {
    json.BeginInlineObject();
    json.Key("code");
    json.Text(FindingCodeName(finding.Code));
    json.Key("count");
    json.Number(finding.Count);
    json.Key("text");
    json.Text(FindingInWords(finding));
    json.EndObject();
  }
  json.EndArray();
}

// Both keys are written in any case, with null for a group of facts the block did not yield, so
// the object keeps its shape.
void WriteFactsJson(JsonWriter& json, const BlockHealth& health) {
  json.Key("facts");
  json.BeginObject();
  json.Key("slots");
  if (const auto& slots = health.Slots) {
    json.BeginInlineObject();
    json.Key("holding");
    json.Number(slots->Holding);
    json.Key("empty");
    json.Number(slots->Empty);
    json.Key("neverFilled");
    json.Number(slots->NeverFilled);
    json.Key("bytesFilled");
    json.Number(slots->BytesFilled);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("rate");
  if (const auto& rate = health.Rate) {
    json.BeginInlineObject();
    json.Key("entriesInYear");
    json.Number(rate->EntriesInYear);
    json.Key("entriesPerMonth");
    json.Tenths(rate->EntriesPerMonthTenths);
    json.Key("freeSlots");
    json.Number(rate->FreeSlots);
    json.Key("freeSlotsLastMonths");
    // The rate can be known while this figure is not, so it has a null of its own.
    if (rate->FreeSlotMonthsTenths) {
      json.Tenths(*rate->FreeSlotMonthsTenths);
    } else {
      json.Null();
    }
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
}

// Hands what the writer holds to the output.
void HandOn(JsonWriter& json, TextOutput& out) {
  // Only the text is cleared. The writer goes on in the middle of its open arrays and objects,
  // which is how one call can open an array and later ones fill it.
  out.Write(json.Buffer());
  json.Buffer().clear();
}

// Writes a block piece by piece into a JsonWriter it shares with its owner, and passes the block's
// events except unplaced lines to Watch as well, whose results End writes. One instance serves all
// blocks of a report, so Begin resets what the last block left.
class BlockJson {
 public:
  // `file`, when not empty, is named first in every block (several reports read).
  BlockJson(JsonWriter& json, TextOutput& out, std::string file = {})
      : Json(json), Out(out), File(std::move(file)) {}

  void Begin(const LineView& header, const std::optional<UtcDateTime>& time) {
    Json.BeginObject();
    if (!File.empty()) {
      Json.Key("file");
      Json.Name(File);
    }
    Watch.BlockBegins(time);
    // Unplaced lines are rendered long before their array is open, so they get a fresh writer that
    // starts with the layout and depth of this block. It has to follow BeginObject, since Depth is
    // read with the object open.
    UnplacedLines = JsonWriter(Json.Layout(), Json.Depth());
    UnplacedCount = 0;
    Json.Key("header");
    WriteLineJson(Json, header);
    Json.Key("time");
    if (time) {
      Json.Text(IsoUtcTime(*time));
    } else {
      Json.Null();
    }
    Json.Key("lines");
    Json.BeginArray();
    InAudit = false;
    HandOn(Json, Out);
  }

  void Reply(const LineView& line) {
    Watch.Reply(line);
    WriteLineJson(Json, line);
    HandOn(Json, Out);
  }

  void AuditBegins() {
    // Ends the `lines` array left open by Begin; after this, items written to Json land in
    // `audit`.
    Json.EndArray();
    Json.Key("complete");
    Json.Bool(true);
    Json.Key("audit");
    Json.BeginArray();
    InAudit = true;
    Watch.AuditSectionBegins();
    HandOn(Json, Out);
  }

  void Audit(const LineView& line, const AuditLine& entry) {
    Watch.Audit(line, entry);
    WriteAuditEntryJson(Json, entry, line.Text);
    HandOn(Json, Out);
  }

  void Unplaced(const LineView& line) {
    // Json may be inside `lines` or `audit` now, so it is not touched. The rendered text moves to
    // Held, and the count is kept for the closing of the array in End.
    WriteLineJson(UnplacedLines, line);
    ++UnplacedCount;
    Held.Append(UnplacedLines.Buffer());
    UnplacedLines.Buffer().clear();
  }

  void End() {
    // Closes `audit` if the section began, otherwise `lines`.
    Json.EndArray();
    // Watch is told of the end before its Health is read below.
    Watch.BlockEnds();
    if (InAudit) {
      WriteFindingsJson(Json, Watch.Health());
      WriteFactsJson(Json, Watch.Health());
    } else {
      // A block cut short gets the same keys as a complete one, with false and null, so null here
      // differs from an audit section without entries.
      Json.Key("complete");
      Json.Bool(false);
      Json.Key("audit");
      Json.Null();
      Json.Key("findings");
      Json.Null();
      Json.Key("facts");
      Json.Null();
    }
    Json.Key("unplaced");
    Json.BeginArray();
    // The opening bracket is still in Json's buffer and must reach Out before the held lines,
    // which bypass that buffer.
    HandOn(Json, Out);
    Held.WriteTo(Out);
    Held.Clear();
    // Json did not see the lines written straight to Out, so it is told their number before it
    // closes the array.
    Json.AddItemsWrittenElsewhere({}, UnplacedCount);
    Json.EndArray();
    Json.EndObject();
    HandOn(Json, Out);
  }

 private:
  JsonWriter& Json;
  TextOutput& Out;
  std::string File;
  HealthWatch Watch;
  bool InAudit = false;
  // The unplaced lines come last in the object: written as they come, held until then.
  JsonWriter UnplacedLines{JsonLayout::Compact};
  std::size_t UnplacedCount = 0;
  SpillBuffer Held;
};

// The document of one report, written as the reader goes: alone, in a writer of its own, or as
// one of the document of several reports, in that document's writer.
class JsonDocumentWriter final : public ReportEvents {
 public:
  // Own is declared before Json, so it exists when emplace fills it and Json can be bound to the
  // writer inside. Block comes after both and uses the same writer.
  JsonDocumentWriter(TextOutput& out, const std::string& file)
      : Json(Own.emplace(JsonLayout::Indented)), Out(out), Block(Json, out) {
    Begin(file);
  }
  // Own stays empty here, which is also how End knows that the line is not its to finish.
  JsonDocumentWriter(JsonWriter& json, TextOutput& out, const std::string& file)
      : Json(json), Out(out), Block(json, out) {
    Begin(file);
  }

  void Leading(const LineView& line) override {
    WriteLineJson(Json, line);
    HandOn(Json, Out);
  }
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    OpenBlocks();
    Block.Begin(header, time);
  }
  void Reply(const LineView& line) override { Block.Reply(line); }
  void AuditSectionBegins() override { Block.AuditBegins(); }
  void Audit(const LineView& line, const AuditLine& entry) override { Block.Audit(line, entry); }
  void Unplaced(const LineView& line) override { Block.Unplaced(line); }
  void BlockEnds() override { Block.End(); }
  void End(const ReportTotals& totals) override {
    // Needed for a report without blocks, whose `leading` array would otherwise stay open and
    // whose `blocks` would be missing.
    OpenBlocks();
    Json.EndArray();
    Json.Key("lineEnding");
    Json.Text(totals.LineEnding);
    Json.Key("lineCount");
    Json.Number(totals.LineCount);
    Json.Key("unplacedCount");
    Json.Number(totals.UnplacedCount);
    Json.Key("cutLineCount");
    Json.Number(totals.CutLineCount);
    Json.EndObject();
    // A document alone is all the output: it ends its line.
    if (Own) Json.Buffer().push_back('\n');
    HandOn(Json, Out);
  }

 private:
  // Leaves the object and its `leading` array open; OpenBlocks closes the array and End the
  // object.
  void Begin(const std::string& file) {
    Json.BeginObject();
    Json.Key("kind");
    Json.Text("quorvane-report");
    Json.Key("schemaVersion");
    Json.Number(kReportSchemaVersion);
    Json.Key("file");
    Json.Name(file);
    Json.Key("leading");
    Json.BeginArray();
    HandOn(Json, Out);
  }

  // The leading lines end where the first block (or the end) begins.
  void OpenBlocks() {
    // Runs for each block and again at the end, but acts once. Its text stays in the buffer until
    // the caller's next HandOn.
    if (BlocksOpen) return;
    BlocksOpen = true;
    Json.EndArray();
    Json.Key("blocks");
    Json.BeginArray();
  }

  std::optional<JsonWriter> Own;  // alone
  JsonWriter& Json;
  TextOutput& Out;
  BlockJson Block;
  bool BlocksOpen = false;
};

// Leading lines and totals are not overridden, so they leave no trace in this form.
class JsonLinesWriter final : public ReportEvents {
 public:
  JsonLinesWriter(TextOutput& out, const std::string& file) : Out(out), Block(Json, out, file) {}

  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    Block.Begin(header, time);
  }
  void Reply(const LineView& line) override { Block.Reply(line); }
  void AuditSectionBegins() override { Block.AuditBegins(); }
  void Audit(const LineView& line, const AuditLine& entry) override { Block.Audit(line, entry); }
  void Unplaced(const LineView& line) override { Block.Unplaced(line); }
  void BlockEnds() override {
    // End hands on all buffered text, so the line break written directly to Out lands after the
    // closing brace.
    Block.End();
    Out.Write("\n");
  }

 private:
  TextOutput& Out;
  JsonWriter Json{JsonLayout::Compact};
  BlockJson Block;
};

}  // namespace

std::unique_ptr<ReportEvents> MakeJsonWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<JsonDocumentWriter>(out, file);
}

std::unique_ptr<ReportEvents> MakeJsonLinesWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<JsonLinesWriter>(out, file);
}

// Writes the beginning at once and leaves `reports` open, so the document is whole only after End.
ReportsJsonDocument::ReportsJsonDocument(TextOutput& out)
    : Out(out), Json(std::make_unique<JsonWriter>(JsonLayout::Indented)) {
  Json->BeginObject();
  Json->Key("kind");
  Json->Text("quorvane-reports");
  Json->Key("schemaVersion");
  Json->Number(kReportSchemaVersion);
  Json->Key("reports");
  Json->BeginArray();
  HandOn(*Json, Out);
}

// Defined here, where JsonWriter is a complete type, as the header only declares it and unique_ptr
// needs the full type to delete it. It writes nothing, so it does not replace End.
ReportsJsonDocument::~ReportsJsonDocument() = default;

// The returned writer begins its object at once and keeps references to Json and Out, so this
// document must outlive it.
std::unique_ptr<ReportEvents> ReportsJsonDocument::Report(const std::string& file) {
  return std::make_unique<JsonDocumentWriter>(*Json, Out, file);
}

void ReportsJsonDocument::Skipped(const std::string& file, const std::string& reason,
                                  bool readable) {
  // Held back until End, because the `reports` array is still open and shares the same writer.
  Passed.push_back({file, reason, readable});
}

void ReportsJsonDocument::End() {
  // Closes `reports`, so no report may be added after this.
  Json->EndArray();
  Json->Key("skipped");
  Json->BeginArray();
  for (const SkippedFile& skipped : Passed) {
    Json->BeginInlineObject();
    Json->Key("file");
    Json->Name(skipped.File);
    Json->Key("reason");
    Json->Text(skipped.Reason);
    Json->Key("readable");
    Json->Bool(skipped.Readable);
    Json->EndObject();
  }
  Json->EndArray();
  Json->EndObject();
  Json->Buffer().push_back('\n');
  HandOn(*Json, Out);
}

std::string ReportJson(std::string_view bytes, const std::string& file) {
  StringOutput out;
  // The writer is a temporary that ends with this statement, before `out` is read.
  ReadBytesInto(bytes, *MakeJsonWriter(out, file));
  return out.Text;
}

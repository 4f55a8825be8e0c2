/*
 * Turns the events of a report reader into an indented JSON document, one compact JSON object per
 * block, CSV rows or a plain summary. The writers send their text to a TextOutput as the events
 * come, so that output must outlive them. Both JSON forms share BlockJson, which needs its header
 * first, then replies, an optional audit section with its entries, and the end. Unplaced lines are
 * the exception to writing at once: they wait in a SpillBuffer until the block ends. ReportJson
 * and ReportCsv run a reader over bytes in memory and return the collected text.
 */
#include "report_data/report_export.h"

#include <cstdio>

#include "capture/report_format.h"
#include "report_data/audit_entry.h"
#include "report_data/byte_text.h"
#include "report_data/json_text.h"

namespace {

// Pretty JSON indents by two per level and puts small objects on one line; compact JSON has
// no white space at all (one block a line for JSON Lines).
class Layout {
 public:
  explicit Layout(bool pretty) : Pretty(pretty) {}

  // Starts an item of an array or a member of an object at `depth`.
  void Item(std::string& out, int depth, bool first) const {
    if (!first) out.push_back(',');
    if (Pretty) {
      out.push_back('\n');
      out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
  }
  // The name is written unescaped, so it must need no JSON escaping. At depth 1 and not first, the
  // pretty form is a comma, a line break, two spaces and `"time": `; the compact one is
  // `,"time":`.
  void Key(std::string& out, int depth, bool first, std::string_view name) const {
    Item(out, depth, first);
    out.push_back('"');
    out.append(name);
    out.append(Pretty ? "\": " : "\":");
  }
  // Ends an array or object whose items were at depth + 1.
  void Close(std::string& out, int depth, bool empty, char bracket) const {
    // An empty array stays together as `[]`; otherwise the bracket gets a line of its own, level
    // with the member that opened it.
    if (Pretty && !empty) {
      out.push_back('\n');
      out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    out.push_back(bracket);
  }
  const char* Separator() const { return Pretty ? ", " : ","; }
  const char* Colon() const { return Pretty ? ": " : ":"; }

 private:
  bool Pretty;
};

void AppendLineJson(std::string& out, const Layout& layout, const LineView& line) {
  out.append("{\"line\"").append(layout.Colon());
  AppendNumber(out, line.Number);
  out.append(layout.Separator()).append("\"text\"").append(layout.Colon());
  AppendJsonBytes(out, line.Text);
  // `cutBytes` is written just for a shortened line, so its absence means the text is whole.
  if (line.CutBytes > 0) {
    out.append(layout.Separator()).append("\"cutBytes\"").append(layout.Colon());
    AppendNumber(out, line.CutBytes);
  }
  out.push_back('}');
}

// Text that is kept in memory up to a limit and in a temporary file beyond it: a block's
// unplaced lines, which its JSON object lists after everything else.
class SpillBuffer {
 public:
  SpillBuffer() = default;
  ~SpillBuffer() { Clear(); }
  // A copy would hold the same FILE pointer and close it a second time.
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  void Append(const std::string& text) {
    Memory.append(text);
    // Once the held text reaches 1 MiB it moves to the file as a whole: 700 KiB held plus 400 KiB
    // more makes 1100 KiB, all written out. If no temporary file can be had, the text stays in
    // memory.
    if (Memory.size() < kInMemory) return;
    if (Spill == nullptr) Spill = std::tmpfile();
    if (Spill != nullptr && std::fwrite(Memory.data(), 1, Memory.size(), Spill) == Memory.size()) {
      Memory.clear();
    }
  }

  void WriteTo(TextOutput& out) {
    if (Spill != nullptr) {
      std::rewind(Spill);
      char piece[64 * 1024];
      std::size_t got = 0;
      while ((got = std::fread(piece, 1, sizeof piece, Spill)) > 0) out.Write({piece, got});
    }
    // The file has the older text and Memory what came after the last move, so this order keeps
    // the lines as they arrived.
    out.Write(Memory);
  }

  void Clear() {
    Memory.clear();
    // Closing a file made by tmpfile also removes it. The nullptr below lets the next block start
    // a new one and makes a repeated Clear do nothing.
    if (Spill != nullptr) std::fclose(Spill);
    Spill = nullptr;
  }

 private:
  static constexpr std::size_t kInMemory = 1024 * 1024;
  std::string Memory;
  std::FILE* Spill = nullptr;
};

// One block as a JSON object, written as the reader finds each: the header and time,
// the reply lines, whether it is complete, its audit entries, then its unplaced lines.
class BlockJson {
 public:
  // `depth` is the level of the block's own braces; its members sit at depth + 1 and the array
  // items at depth + 2. With 2, as in the document, these are indented by 4, 6 and 8 spaces.
  BlockJson(TextOutput& out, bool pretty, int depth)
      : Out(out), Pretty(pretty), Shape(pretty), Depth(depth) {}

  void Begin(const LineView& header, const std::optional<UtcDateTime>& time) {
    Piece.clear();
    Piece.push_back('{');
    Shape.Key(Piece, Depth + 1, true, "header");
    AppendLineJson(Piece, Shape, header);
    Shape.Key(Piece, Depth + 1, false, "time");
    if (time) {
      Piece.push_back('"');
      Piece.append(IsoUtcTime(*time));
      Piece.push_back('"');
    } else {
      Piece.append("null");
    }
    Shape.Key(Piece, Depth + 1, false, "lines");
    Piece.push_back('[');
    // One BlockJson serves all blocks in turn, so the counts and the flag start afresh; a leftover
    // Items would put a comma before the first reply.
    Items = 0;
    InAudit = false;
    UnplacedItems = 0;
    Out.Write(Piece);
  }

  void Reply(const LineView& line) {
    WriteItem([&] { AppendLineJson(Piece, Shape, line); });
  }

  // Closes the `lines` array that Begin left open and opens `audit`. Items restarts with it, since
  // WriteItem serves both arrays and the first entry must get no comma.
  void AuditBegins() {
    Piece.clear();
    Shape.Close(Piece, Depth + 1, Items == 0, ']');
    Shape.Key(Piece, Depth + 1, false, "complete");
    Piece.append("true");
    Shape.Key(Piece, Depth + 1, false, "audit");
    Piece.push_back('[');
    Items = 0;
    InAudit = true;
    Out.Write(Piece);
  }

  void Audit(const LineView& line, const AuditLine& entry) {
    WriteItem([&] { AppendAuditEntryJson(Piece, entry, line.Text, std::nullopt, Pretty); });
  }

  // This can come while `lines` or `audit` is still open, so the item is rendered with its
  // separator but stored, and counted apart from Items to keep the open array's commas right.
  void Unplaced(const LineView& line) {
    Piece.clear();
    Shape.Item(Piece, Depth + 2, UnplacedItems == 0);
    AppendLineJson(Piece, Shape, line);
    ++UnplacedItems;
    Unplace.Append(Piece);
  }

  void End() {
    Piece.clear();
    // Closes whichever array is open, `lines` or `audit`; Items counts the entries of that one.
    Shape.Close(Piece, Depth + 1, Items == 0, ']');
    // Without an audit section the same keys are still written, so `audit` is null here but an
    // empty array when the section came without entries.
    if (!InAudit) {
      Shape.Key(Piece, Depth + 1, false, "complete");
      Piece.append("false");
      Shape.Key(Piece, Depth + 1, false, "audit");
      Piece.append("null");
    }
    Shape.Key(Piece, Depth + 1, false, "unplaced");
    Piece.push_back('[');
    // The opening bracket has to go out before the stored lines, which WriteTo sends straight to
    // Out.
    Out.Write(Piece);
    Unplace.WriteTo(Out);
    Unplace.Clear();
    Piece.clear();
    Shape.Close(Piece, Depth + 1, UnplacedItems == 0, ']');
    Shape.Close(Piece, Depth, false, '}');
    Out.Write(Piece);
  }

 private:
  // `render` must only append to Piece, which already holds the separator and indentation by then.
  template <typename Render>
  void WriteItem(Render render) {
    Piece.clear();
    Shape.Item(Piece, Depth + 2, Items == 0);
    render();
    ++Items;
    Out.Write(Piece);
  }

  TextOutput& Out;
  bool Pretty;
  Layout Shape;
  int Depth;
  std::string Piece;
  std::size_t Items = 0;
  bool InAudit = false;
  std::size_t UnplacedItems = 0;
  SpillBuffer Unplace;
};

class JsonWriter final : public ReportEvents {
 public:
  // Block gets depth 2 because its objects are items of `blocks`, itself a member at depth 1. The
  // constructor leaves `leading` open for the lines that follow.
  JsonWriter(TextOutput& out, const std::string& file) : Out(out), Block(out, true, 2) {
    std::string start =
        "{\n  \"kind\": \"quorvane-report\",\n  \"schemaVersion\": 1,\n  \"file\": ";
    AppendJsonBytes(start, file);
    start += ",\n  \"leading\": [";
    Out.Write(start);
  }

  void Leading(const LineView& line) override {
    Piece.clear();
    // The count before the increment decides: 0 means the first line, which gets no comma.
    Shape.Item(Piece, 2, LeadingItems++ == 0);
    AppendLineJson(Piece, Shape, line);
    Out.Write(Piece);
  }
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    // Must come before Piece is filled, as OpenBlocks uses the same string.
    OpenBlocks();
    Piece.clear();
    Shape.Item(Piece, 2, Blocks++ == 0);
    Out.Write(Piece);
    Block.Begin(header, time);
  }
  void Reply(const LineView& line) override { Block.Reply(line); }
  void AuditSectionBegins() override { Block.AuditBegins(); }
  void Audit(const LineView& line, const AuditLine& entry) override { Block.Audit(line, entry); }
  void Unplaced(const LineView& line) override { Block.Unplaced(line); }
  void BlockEnds() override { Block.End(); }
  void End(const ReportTotals& totals) override {
    // A report without blocks still gets its `leading` array closed and an empty `blocks`.
    OpenBlocks();
    Piece.clear();
    Shape.Close(Piece, 1, Blocks == 0, ']');
    Piece += ",\n  \"lineEnding\": ";
    AppendJsonText(Piece, totals.LineEnding);
    Piece += ",\n  \"lineCount\": ";
    AppendNumber(Piece, totals.LineCount);
    Piece += ",\n  \"unplacedCount\": ";
    AppendNumber(Piece, totals.UnplacedCount);
    Piece += ",\n  \"cutLineCount\": ";
    AppendNumber(Piece, totals.CutLineCount);
    Piece += "\n}\n";
    Out.Write(Piece);
  }

 private:
  // The leading lines end where the first block (or the end) begins.
  void OpenBlocks() {
    // BlockBegins calls this for each block and End once more; the flag lets just the first call
    // write.
    if (BlocksOpen) return;
    BlocksOpen = true;
    Piece.clear();
    Shape.Close(Piece, 1, LeadingItems == 0, ']');
    Piece += ",\n  \"blocks\": [";
    Out.Write(Piece);
  }

  TextOutput& Out;
  Layout Shape{true};
  BlockJson Block;
  std::string Piece;
  std::size_t LeadingItems = 0;
  std::size_t Blocks = 0;
  bool BlocksOpen = false;
};

class JsonLinesWriter final : public ReportEvents {
 public:
  explicit JsonLinesWriter(TextOutput& out) : Out(out), Block(out, false, 0) {}

  void Leading(const LineView&) override {}
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>& time) override {
    Block.Begin(header, time);
  }
  void Reply(const LineView& line) override { Block.Reply(line); }
  void AuditSectionBegins() override { Block.AuditBegins(); }
  void Audit(const LineView& line, const AuditLine& entry) override { Block.Audit(line, entry); }
  void Unplaced(const LineView& line) override { Block.Unplaced(line); }
  void BlockEnds() override {
    // The compact layout adds no line breaks, so the one written after the object is what
    // separates the blocks.
    Block.End();
    Out.Write("\n");
  }
  void End(const ReportTotals&) override {}

 private:
  TextOutput& Out;
  BlockJson Block;
};

class CsvWriter final : public ReportEvents {
 public:
  // The header row goes out on construction, so a report without audit entries still yields the
  // column names.
  explicit CsvWriter(TextOutput& out) : Out(out) {
    Out.Write(
        "block_time,date,time,direction,number1,number2,character,number3,number4,number5,"
        "number6,text\r\n");
  }

  void Leading(const LineView&) override {}
  void BlockBegins(const LineView&, const std::optional<UtcDateTime>& time) override {
    // Kept for the block's rows; it is empty when the header's date cannot exist.
    BlockTime = time ? IsoUtcTime(*time) : std::string();
  }
  void Reply(const LineView&) override {}
  void AuditSectionBegins() override {}
  void Audit(const LineView&, const AuditLine& entry) override {
    Row.assign(BlockTime);
    Row += ',';
    Row += AuditDateText(entry.Year, entry.Month, entry.Day);
    Row += ',';
    Row += AuditTimeText(entry.Hour, entry.Minute);
    Row += ',';
    Row += DirectionName(entry.Direction);
    const auto number = [&](std::size_t k) {
      Row += ',';
      AppendNumber(Row, entry.Numbers[k]);
    };
    number(0);
    number(1);
    Row += ',';
    Row += CsvTextField(BytesAsText(std::string_view(&entry.Character, 1)));
    for (std::size_t k = 2; k < 6; ++k) number(k);
    Row += ',';
    Row += CsvTextField(BytesAsText(entry.Text));
    Row += "\r\n";
    Out.Write(Row);
  }
  void Unplaced(const LineView&) override {}
  void BlockEnds() override {}
  void End(const ReportTotals&) override {}

 private:
  TextOutput& Out;
  std::string BlockTime;
  std::string Row;
};

class SummaryWriter final : public ReportEvents {
 public:
  SummaryWriter(TextOutput& out, std::string file) : Out(out), File(std::move(file)) {}

  void Leading(const LineView&) override {}
  void BlockBegins(const LineView& header, const std::optional<UtcDateTime>&) override {
    HeaderNumber = header.Number;
    // Copied, because the line's text is gone by the time BlockEnds prints it.
    HeaderTime = std::string(HeaderTimeText(header.Text));
    Replies = 0;
    Entries = 0;
    Complete = false;
  }
  void Reply(const LineView&) override { ++Replies; }
  // The start of the section is enough, so one without entries reads `0 audit entries` and not
  // `cut short`.
  void AuditSectionBegins() override { Complete = true; }
  void Audit(const LineView&, const AuditLine&) override { ++Entries; }
  void Unplaced(const LineView&) override {}
  void BlockEnds() override {
    char line[160];
    const std::string audit =
        Complete ? std::to_string(Entries) + " audit entries" : "no audit section (cut short)";
    std::snprintf(line, sizeof line, "  line %-6zu %s  %4zu reply lines  %s\n", HeaderNumber,
                  HeaderTime.c_str(), Replies, audit.c_str());
    Out.Write(line);
  }
  void End(const ReportTotals& totals) override {
    std::string text = File + ": " + std::to_string(totals.LineCount) + " lines, " +
                       std::to_string(totals.BlockCount) + " blocks, " +
                       std::to_string(totals.UnplacedCount) + " lines placed nowhere";
    if (totals.CutLineCount > 0) {
      text += ", " + std::to_string(totals.CutLineCount) + " lines longer than " +
              std::to_string(kMaxKeptLineBytes) + " bytes, of which only the beginning is kept";
    }
    Out.Write(text + "\n");
  }

 private:
  TextOutput& Out;
  std::string File;
  std::size_t HeaderNumber = 0;
  std::string HeaderTime;
  std::size_t Replies = 0;
  std::size_t Entries = 0;
  bool Complete = false;
};

void ReadInto(std::string_view bytes, ReportEvents& writer) {
  ReportReader reader(writer);
  reader.Feed(bytes);
  reader.Finish();
}

}  // namespace

std::string CsvTextField(std::string_view utf8) {
  std::string field;
  field.reserve(utf8.size() + 3);
  const char first = utf8.empty() ? '\0' : utf8.front();
  // The apostrophe makes a spreadsheet take the cell as text instead of a formula. It is added
  // before the test for quoting: `=1,2` becomes `'=1,2`, and its comma then turns that into
  // `"'=1,2"`.
  const bool formula = first == '=' || first == '+' || first == '-' || first == '@' ||
                       first == '\t' || first == '\r';
  if (formula) field.push_back('\'');
  field.append(utf8);
  // A field without comma, quote or line-end character returns as it is. Otherwise it is wrapped
  // in quotes and inner quotes are doubled: `a"b` gives `"a""b"`.
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::unique_ptr<ReportEvents> MakeJsonWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<JsonWriter>(out, file);
}

std::unique_ptr<ReportEvents> MakeJsonLinesWriter(TextOutput& out) {
  return std::make_unique<JsonLinesWriter>(out);
}

std::unique_ptr<ReportEvents> MakeCsvWriter(TextOutput& out) {
  return std::make_unique<CsvWriter>(out);
}

std::unique_ptr<ReportEvents> MakeSummaryWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<SummaryWriter>(out, file);
}

std::string ReportJson(std::string_view bytes, const std::string& file) {
  StringOutput out;
  // The temporary writer lives until the end of this statement, so its reference to `out` is gone
  // before the text is returned.
  ReadInto(bytes, *MakeJsonWriter(out, file));
  return out.Text;
}

std::string ReportCsv(std::string_view bytes) {
  StringOutput out;
  ReadInto(bytes, *MakeCsvWriter(out));
  return out.Text;
}

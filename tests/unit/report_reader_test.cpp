/*
 * Builds logger reports in memory from 32-byte audit records, reads them back, and compares the
 * result with what went in. Block makes a capture's header and reply lines, AuditSection its audit
 * lines, and ThreeBlocks joins them into the file that several tests share. The text then goes
 * through ReadReport for a whole reading, through a ReportReader fed in pieces and closed with
 * Finish, or through ReportCsv and ReportJson. The records are constants, and a test that needs
 * another one changes a copy.
 */
#include "report_data/report_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "capture/report_format.h"
#include "report_data/report_export.h"
#include "text/byte_text.h"

namespace {

using Record = std::array<unsigned char, 32>;

// Places the values from offset 0 on; Record{} has already zeroed the rest, so a short text is
// followed by NULs. The index is not checked, so a list may hold at most 32 values.
Record Bytes(std::initializer_list<int> values) {
  Record record{};
  std::size_t at = 0;
  for (const int value : values) record[at++] = static_cast<unsigned char>(value);
  return record;
}

// The line comes without a line end; callers add the one that their case needs.
std::string LineOf(const Record& record) { return FormatAuditLine(AuditRecord(record.data())); }

// The worked records: the lines that a report holds for them.
const Record kIn2021 = Bytes({0x49, 0x05, 0x00, 0x0C, 0x1E, 0x07, 0x09, 0x03, 0x0B, 0x15, 0x41,
                              0x00, 0x01, 0xFF, 0xE8, 0x03, 'a', 'b', 'c'});
// Bytes 1-2 and 14-15 are 16-bit numbers, low byte first, and bytes 3, 11, 12 and 13 are single
// numbers, so this record reads as 65535, 0, 7, 8, 9, 12. The year is 2000 plus byte 9: 0x16 gives
// 2022. The text fills all 16 bytes from offset 16, so no NUL ends it.
const Record kOut2022 = Bytes({0x4F, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x16, 0x42,
                               0x07, 0x08, 0x09, 0x0C, 0x00, 'A',  'B',  'C',  'D',  'E',  'F',
                               'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',  'P'});
// A NUL as its character, a text of high bytes that ends in CR: the hard cases for a reader.
const Record kOdd2099 = Bytes({0x78, 0x00, 0x00, 0x00, 0x3B, 0x3B, 0x17, 0x1F, 0x0C, 0x63,
                               0x00, 0x0A, 0x14, 0x1E, 0x28, 0x00, 0xE9, 0xFF, 0x80, '\r'});

// The body's lines are separated by '\n' and each gets the chosen end instead. The block starts
// with an end of its own, which puts an empty line before the header or, after a line that lost
// its end, closes that line.
std::string Block(const std::string& time, const std::string& body, const std::string& end) {
  std::string block = end + "Logger Diagnostic Data " + time + end;
  std::size_t start = 0;
  while (start < body.size()) {
    // For the last piece find gives npos, which min turns into the body's size, and start then
    // passes the size and ends the loop. With "A\nB", next is 1 and then 3, and start is 2 and
    // then 4. An empty body adds no line.
    const std::size_t next = std::min(body.find('\n', start), body.size());
    block += body.substr(start, next - start) + end;
    start = next + 1;
  }
  return block;
}

// The order 2099, 2022, 2021 is what the tests index as Audit[0], Audit[1] and Audit[2].
std::string AuditSection(const std::string& end) {
  return end + "Audit Log." + end + LineOf(kOdd2099) + end + LineOf(kOut2022) + end +
         LineOf(kIn2021) + end;
}

// Three captures on one file: one written by a text-mode Windows program (CR CR LF), one cut
// short (no audit section), and one as this program writes it, whose last line lost its end.
std::string ThreeBlocks() {
  std::string file = "written by hand before the first capture\r\n";
  // CR CR LF here and CR LF in the rest of the file are what make the reported line ending
  // "mixed".
  file += Block("07\\03\\2024 09:05:03", "DL-4 FIELD LOGGER\nREADY \xE9\xFF", "\r\r\n") +
          AuditSection("\r\r\n");
  file += Block("31\\12\\2024 23:59:59", "DL-4 FIELD LOGGER\nHW REV C", "\r\n");
  std::string complete =
      Block("01\\01\\2025 00:00:00", "DL-4 FIELD LOGGER", "\r\n") + AuditSection("\r\n");
  // Removes exactly the final CR LF; the 2 must match the length of the end passed to AuditSection
  // above.
  complete.resize(complete.size() - 2);
  return file + complete;
}

TEST(ReportReader, FindsEveryBlockWithItsTimeLinesAndAuditEntries) {
  const ReportContents contents = ReadReport(ThreeBlocks());
  ASSERT_EQ(contents.Blocks.size(), 3u);
  EXPECT_EQ(contents.LineEnding, "mixed");

  const ReportBlock& windows = contents.Blocks[0];
  ASSERT_TRUE(windows.Time.has_value());
  EXPECT_EQ(windows.Time->Year, 2024);
  EXPECT_EQ(windows.Time->Month, 3);
  EXPECT_EQ(windows.Time->Day, 7);
  EXPECT_EQ(windows.Time->Second, 3);
  ASSERT_EQ(windows.Lines.size(), 2u);
  EXPECT_EQ(windows.Lines[1].Text, "READY \xE9\xFF") << "line ends go, high bytes stay";
  ASSERT_TRUE(windows.HasAuditSection);
  ASSERT_EQ(windows.Audit.size(), 3u);
  EXPECT_EQ(windows.Audit[0].Year, 2099u);
  EXPECT_EQ(windows.Audit[0].Character, '\0');
  EXPECT_EQ(windows.Audit[0].Text, "\xE9\xFF\x80\r") << "a CR of the text is no line end";
  // Byte 0 of this record is 0x78, which is neither 'I' nor 'O'. The entry is still kept, with a
  // direction that has no name.
  EXPECT_EQ(DirectionName(windows.Audit[0].Direction), "???");
  EXPECT_EQ(windows.Audit[1].Numbers, (std::array<unsigned, 6>{65535, 0, 7, 8, 9, 12}));
  EXPECT_EQ(windows.Audit[1].Text, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(DirectionName(windows.Audit[2].Direction), "In");
  EXPECT_EQ(windows.Audit[2].Numbers, (std::array<unsigned, 6>{5, 12, 0, 1, 255, 1000}));
  EXPECT_EQ(windows.Audit[2].Hour, 9u);
  EXPECT_EQ(windows.Audit[2].Minute, 7u);
  EXPECT_EQ(windows.Audit[2].Text, "abc");

  const ReportBlock& cut = contents.Blocks[1];
  EXPECT_FALSE(cut.HasAuditSection);
  EXPECT_EQ(cut.Lines.size(), 2u);

  const ReportBlock& last = contents.Blocks[2];
  EXPECT_TRUE(last.HasAuditSection);
  ASSERT_EQ(last.Audit.size(), 3u) << "the last line counts without its line end";
  EXPECT_EQ(last.Audit[2].Text, "abc");

  ASSERT_EQ(contents.Leading.size(), 1u);
  EXPECT_EQ(contents.Leading[0].Number, 1u);
  // No block here has an unplaced line, so the one counted is the leading line: the file's count
  // takes both kinds.
  EXPECT_EQ(contents.UnplacedCount(), 1u);
}

TEST(ReportReader, LinesThatFitNowhereAreKeptAndCounted) {
  // After the section's title come one good audit line, one line of another shape, and one that
  // breaks off after its first comma.
  std::string file = Block("07\\03\\2024 09:05:03", "REPLY", "\r\n") + "\r\nAudit Log.\r\n" +
                     LineOf(kIn2021) + "\r\nnot an audit line\r\n" + "2021-11-03 09:07In ,\r\n";
  const ReportContents contents = ReadReport(file);
  ASSERT_EQ(contents.Blocks.size(), 1u);
  const auto& unplaced = contents.Blocks[0].Unplaced;
  ASSERT_EQ(unplaced.size(), 2u);
  EXPECT_EQ(unplaced[0].Text, "not an audit line");
  EXPECT_EQ(unplaced[1].Text, "2021-11-03 09:07In ,") << "a truncated audit line";
  EXPECT_EQ(contents.UnplacedCount(), 2u);
  // Empty lines count too: the empty line, the header, REPLY, the empty line, the section's title
  // and the three lines after it make 8.
  EXPECT_EQ(contents.LineCount, 8u);
}

TEST(ReportReader, HeadersWithImpossibleDatesStillBeginABlock) {
  UtcDateTime time;
  // Starts as true so that the false expected below must come from the call; the second call then
  // has to set it back to true.
  bool valid = true;
  // The return value tells whether the line has the shape of a header, and valid whether its date
  // and time can exist. 31 February at 25:00 has the shape only, while 29 February 2024 is a real
  // leap day.
  EXPECT_TRUE(ParseHeaderLine("Logger Diagnostic Data 31\\02\\2024 25:00:00", time, valid));
  EXPECT_FALSE(valid);
  EXPECT_TRUE(ParseHeaderLine("Logger Diagnostic Data 29\\02\\2024 23:59:59", time, valid));
  EXPECT_TRUE(valid);
  // One-digit fields, slashes for backslashes and a missing time each break the shape, so these
  // lines must not begin a block.
  for (const char* no : {"Logger Diagnostic Data 7\\3\\2024 09:05:03",
                         "Logger Diagnostic Data 07/03/2024 09:05:03", "Logger Diagnostic Data"}) {
    EXPECT_FALSE(ParseHeaderLine(no, time, valid)) << no;
  }
}

TEST(ReportReader, AuditLinesReadBackAsTheRecordsThatMadeThem) {
  for (const Record& record : {kIn2021, kOut2022, kOdd2099}) {
    const auto entry = ParseAuditLine(LineOf(record));
    ASSERT_TRUE(entry.has_value()) << LineOf(record);
    // Taken straight from the record without passing through text, so a field that the line loses
    // or alters shows up as a difference.
    const AuditEntry expected = AuditEntryOf(AuditRecord(record.data()));
    EXPECT_EQ(entry->Year, expected.Year);
    EXPECT_EQ(entry->Month, expected.Month);
    EXPECT_EQ(entry->Day, expected.Day);
    EXPECT_EQ(entry->Hour, expected.Hour);
    EXPECT_EQ(entry->Minute, expected.Minute);
    EXPECT_EQ(entry->Direction, expected.Direction);
    EXPECT_EQ(entry->Numbers, expected.Numbers);
    EXPECT_EQ(entry->Character, expected.Character);
    EXPECT_EQ(entry->Text, expected.Text);
  }
}

TEST(ReportExport, CsvQuotesWhatNeedsItAndCarriesBytesAsCharacters) {
  Record record = kIn2021;
  // Seven bytes: a, comma, quote, b, quote, 0xE9 and a NUL. They cover the old "abc", and the
  // bytes after them are already zero, so the text ends at 0xE9.
  std::memcpy(record.data() + 16, "a,\"b\"\xE9\0", 7);
  const std::string file =
      Block("07\\03\\2024 09:05:03", "REPLY", "\r\n") + "\r\nAudit Log.\r\n" + LineOf(record);
  // The comma and quotes make the text a quoted field with its quotes doubled, and byte 0xE9
  // becomes the character U+00E9, in UTF-8 C3 A9. The row appears although the file's last line
  // has no end.
  EXPECT_EQ(
      ReportCsv(file),
      "block_time,date,time,direction,number1,number2,character,number3,number4,number5,"
      "number6,text\r\n"
      "2024-03-07T09:05:03Z,2021-11-03,09:07,In,5,12,A,0,1,255,1000,\"a,\"\"b\"\"\xC3\xA9\"\r\n");
}

// One audit line in a block's audit section, and how the reader must take it.
struct AuditLineCase {
  // Also becomes the test's name through the generator at the end of the table, so it must be
  // unique and hold only letters, digits and underscores.
  std::string Name;
  std::string Line;
  // When false, the line must turn up in Unplaced, and Year, Text and CsvTail are not looked at.
  bool IsEntry;
  unsigned Year = 0;
  std::string Text;     // the entry's text, as bytes
  std::string CsvTail;  // the CSV row after the block time, without its CR LF
};

// The given line is the only one in the section, so it must come out as exactly one entry or
// exactly one unplaced line.
std::string InAuditSection(const std::string& line) {
  return Block("07\\03\\2024 09:05:03", "REPLY", "\r\n") + "\r\nAudit Log.\r\n" + line + "\r\n";
}

// The line of a record with the given text; the rest is the 2021 record.
std::string LineWithText(const std::string& text) {
  Record record = kIn2021;
  // Clears the "abc" of the 2021 record first; otherwise a text shorter than three bytes would
  // keep its tail. Texts beyond 16 bytes are cut by the copy below.
  std::memset(record.data() + 16, 0, 16);
  std::memcpy(record.data() + 16, text.data(), std::min<std::size_t>(text.size(), 16));
  return LineOf(record);
}

// With every byte 0xFF the year is 2000 + 255 = 2255, and month, day, hour and minute are 255. The
// reader must accept such values as they are.
Record Erased() {
  Record record;
  record.fill(0xFF);
  return record;
}

// The row of the 2021 record up to the comma before its text, so a case adds only the text cell as
// CSV writes it.
const std::string k2021Csv = "2021-11-03,09:07,In,5,12,A,0,1,255,1000,";

class AuditLineReading : public testing::TestWithParam<AuditLineCase> {};

TEST_P(AuditLineReading, TheReaderTakesTheLineAsItIs) {
  const AuditLineCase& row = GetParam();
  const std::string file = InAuditSection(row.Line);
  const ReportContents contents = ReadReport(file);
  ASSERT_EQ(contents.Blocks.size(), 1u);
  const ReportBlock& block = contents.Blocks[0];
  const std::string csv = ReportCsv(file);
  // The first CR LF ends the row of column names, so this is where the first entry's row starts.
  // If it equals the CSV's size, there is no entry.
  const std::size_t firstRow = csv.find("\r\n") + 2;
  if (!row.IsEntry) {
    EXPECT_TRUE(block.Audit.empty()) << "taken for an entry: " << row.Line;
    ASSERT_EQ(block.Unplaced.size(), 1u) << "kept as a line that fits nowhere";
    EXPECT_EQ(block.Unplaced[0].Text, row.Line);
    EXPECT_EQ(csv.size(), firstRow) << "no CSV row";
    return;
  }
  ASSERT_EQ(block.Audit.size(), 1u) << "not taken for an entry: " << row.Line;
  EXPECT_TRUE(block.Unplaced.empty());
  EXPECT_EQ(block.Audit[0].Year, row.Year);
  EXPECT_EQ(block.Audit[0].Text, row.Text);
  EXPECT_EQ(csv.substr(firstRow), "2024-03-07T09:05:03Z," + row.CsvTail + "\r\n");
}

// Two rules meet in the CSV tails. A text that begins with =, +, -, @, a tab or a CR gets an
// apostrophe in front, and a field holding a quote, semicolon, tab or CR is quoted whole. So +1+1
// becomes '+1+1 without quotes, a;=1+1 is only quoted, =HYPERLINK("x") gets both, and a=1 stays as
// it is. The lines with 15 or 17 text bytes show that the text column must be exactly 16 wide.
INSTANTIATE_TEST_SUITE_P(
    Table, AuditLineReading,
    testing::Values(
        // Erased memory (all FF) is printed as entries of 2255: every one must be read.
        AuditLineCase{"ErasedMemoryOf2255", LineOf(Erased()), true, 2255, std::string(16, '\xFF'),
                      "2255-255-255,255:255,???,65535,255,\xC3\xBF,255,255,255,65535," +
                          BytesAsText(std::string(16, '\xFF'))},
        AuditLineCase{"Year1999", "1999" + LineOf(kIn2021).substr(4), false, 0, "", ""},
        AuditLineCase{"TextColumnOf17", LineOf(kIn2021) + "x", false, 0, "", ""},
        AuditLineCase{"TextColumnOf15", LineOf(kIn2021).substr(0, LineOf(kIn2021).size() - 1),
                      false, 0, "", ""},
        AuditLineCase{"NotALine", "DL-4 FIELD LOGGER", false, 0, "", ""},
        // RFC 4180: a field with a quote is quoted, whether or not it holds a comma.
        AuditLineCase{"QuoteWithoutComma", LineWithText("5\" PIPE"), true, 2021, "5\" PIPE",
                      k2021Csv + "\"5\"\" PIPE\""},
        // A text that a spreadsheet would take for a formula is text.
        AuditLineCase{"Formula", LineWithText("=HYPERLINK(\"x\")"), true, 2021, "=HYPERLINK(\"x\")",
                      k2021Csv + "\"'=HYPERLINK(\"\"x\"\")\""},
        AuditLineCase{"Plus", LineWithText("+1+1"), true, 2021, "+1+1", k2021Csv + "'+1+1"},
        AuditLineCase{"Minus", LineWithText("-2+3"), true, 2021, "-2+3", k2021Csv + "'-2+3"},
        AuditLineCase{"At", LineWithText("@SUM(A1:A9)"), true, 2021, "@SUM(A1:A9)",
                      k2021Csv + "'@SUM(A1:A9)"},
        AuditLineCase{"Tab", LineWithText("\tcmd"), true, 2021, "\tcmd", k2021Csv + "\"'\tcmd\""},
        AuditLineCase{"ReturnFirst", LineWithText("\rcmd"), true, 2021, "\rcmd",
                      k2021Csv + "\"'\rcmd\""},
        AuditLineCase{"FormulaInTheMiddleIsText", LineWithText("a=1"), true, 2021, "a=1",
                      k2021Csv + "a=1"},
        // A spreadsheet of a locale that separates with ';' or a tab would split the field there
        // and find the formula at a cell's beginning: such a field is quoted whole.
        AuditLineCase{"FormulaAfterASemicolon", LineWithText("a;=1+1"), true, 2021, "a;=1+1",
                      k2021Csv + "\"a;=1+1\""},
        AuditLineCase{"FormulaAfterATab", LineWithText("a\t@SUM(A1)"), true, 2021, "a\t@SUM(A1)",
                      k2021Csv + "\"a\t@SUM(A1)\""}),
    [](const testing::TestParamInfo<AuditLineCase>& row) { return row.param.Name; });

TEST(ReportExport, CharacterCellThatLooksLikeAFormulaIsText) {
  Record record = kIn2021;
  // Offset 10 is the record's character, which has a CSV cell of its own between number2 (12) and
  // number3 (0). It needs the same apostrophe as a text.
  record[10] = '=';
  const std::string csv = ReportCsv(InAuditSection(LineOf(record)));
  EXPECT_NE(csv.find(",12,'=,0,"), std::string::npos) << csv;
}

// The same file fed in pieces of every size gives the same reading: the reader holds no more
// than the line it is in, wherever a piece ends.
TEST(ReportReader, PiecesOfAnySizeReadAsTheWholeFile) {
  // The first CR LF closes the line that ThreeBlocks left open. The 3000 bytes then make one line
  // that spans many of the smaller pieces, and small pieces also split the CR CR LF.
  const std::string file = ThreeBlocks() + "\r\n" + std::string(3000, 'L') + "\r\r\n";
  const std::string whole = ReportJson(file, "f");
  for (const std::size_t size : {1, 2, 3, 7, 64, 1000, 4096}) {
    StringOutput out;
    const auto writer = MakeJsonWriter(out, "f");
    // Output, writer and reader are new for each size, because a reader carries the unfinished
    // line and its counts from one Feed to the next. The writer must outlive the reader, which
    // refers to it.
    ReportReader reader(*writer);
    for (std::size_t at = 0; at < file.size(); at += size) {
      reader.Feed(std::string_view(file).substr(at, size));
    }
    // Without Finish the reader cannot know that the input is over, and the document would not be
    // closed.
    reader.Finish();
    EXPECT_EQ(out.Text, whole) << "pieces of " << size;
  }
}

TEST(ReportReader, OverlongLineKeepsItsBeginningAndCountsTheRest) {
  const std::string longLine(kMaxKeptLineBytes + 1000, 'Z');
  // Two lines exceed the limit, by 1000 bytes and by 5. The short one between them shows that
  // cutting stops at the line end, and the last has no end, so only Finish can complete it.
  const std::string file = Block("07\\03\\2024 09:05:03", "REPLY", "\r\n") + longLine + "\r\n" +
                           "after\r\n" + std::string(kMaxKeptLineBytes + 5, 'Q');
  for (const std::size_t size : {std::size_t{1000}, file.size()}) {
    ReportContents contents;
    // Records the reply lines and the final totals, and ignores the other events. The text is
    // copied into a string because the view is good only while the reader holds that line.
    struct Keep final : ReportEvents {
      std::vector<ReportLine> Lines;
      ReportTotals Totals;
      void Leading(const LineView&) override {}
      void BlockBegins(const LineView&, const std::optional<UtcDateTime>&) override {}
      void Reply(const LineView& line) override {
        Lines.push_back({line.Number, std::string(line.Text), line.CutBytes});
      }
      void AuditSectionBegins() override {}
      void Audit(const LineView&, const AuditLine&) override {}
      void Unplaced(const LineView&) override {}
      void BlockEnds() override {}
      void End(const ReportTotals& totals) override { Totals = totals; }
    } keep;
    ReportReader reader(keep);
    for (std::size_t at = 0; at < file.size(); at += size) {
      reader.Feed(std::string_view(file).substr(at, size));
    }
    reader.Finish();
    // REPLY, the Z line, "after" and the Q line; the empty line before the header is no reply.
    ASSERT_EQ(keep.Lines.size(), 4u);
    EXPECT_EQ(keep.Lines[1].Text, longLine.substr(0, kMaxKeptLineBytes));
    EXPECT_EQ(keep.Lines[1].CutBytes, 1000u) << "the line end is not counted as cut";
    EXPECT_EQ(keep.Lines[2].Text, "after");
    EXPECT_EQ(keep.Lines[3].CutBytes, 5u) << "a last line without its end";
    EXPECT_EQ(keep.Totals.CutLineCount, 2u);
    EXPECT_EQ(keep.Totals.LineEnding, "CRLF");
  }
  // The searches below match the exact spacing of the JSON text, one space after the colon.
  const std::string json = ReportJson(file, "f");
  EXPECT_NE(json.find("\"cutBytes\": 1000"), std::string::npos);
  EXPECT_NE(json.find("\"cutLineCount\": 2"), std::string::npos);
}

// JSON Lines: each block on one line, the same object as in the document.
TEST(ReportExport, JsonLinesCarryTheDocumentsBlocks) {
  const std::string file = ThreeBlocks();
  const auto document = nlohmann::json::parse(ReportJson(file, "f"));
  StringOutput out;
  {
    // Writer and reader live in this inner scope, so both are gone before out.Text is split into
    // lines.
    const auto writer = MakeJsonLinesWriter(out);
    ReportReader reader(*writer);
    reader.Feed(file);
    reader.Finish();
  }
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  // Takes only pieces that a '\n' ends, so start finishes just after the last one. Anything left
  // behind it would be an object without its line end, which the check after the loop catches.
  for (std::size_t end; (end = out.Text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(out.Text.substr(start, end - start)));
  }
  EXPECT_EQ(start, out.Text.size()) << "every object ends its line";
  // Must stop the test on a difference, since the loop below uses the same index for both lists.
  // The objects are compared as parsed values, so spacing does not matter.
  ASSERT_EQ(lines.size(), document["blocks"].size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], document["blocks"][i]);
}

// The document has what it had when it was made whole in memory.
TEST(ReportExport, JsonDocumentHoldsTheFileAsData) {
  const auto document = nlohmann::json::parse(ReportJson(ThreeBlocks(), "report.txt"));
  EXPECT_EQ(document["kind"], "quorvane-report");
  EXPECT_EQ(document["file"], "report.txt");
  EXPECT_EQ(document["lineEnding"], "mixed");
  EXPECT_EQ(document["unplacedCount"], 1);
  ASSERT_EQ(document["leading"].size(), 1u);
  EXPECT_EQ(document["leading"][0]["line"], 1);
  ASSERT_EQ(document["blocks"].size(), 3u);
  EXPECT_EQ(document["blocks"][0]["time"], "2024-03-07T09:05:03Z");
  EXPECT_EQ(document["blocks"][0]["complete"], true);
  EXPECT_EQ(document["blocks"][0]["audit"].size(), 3u);
  EXPECT_EQ(document["blocks"][1]["complete"], false);
  // A block without an audit section has null here, not an empty list, which keeps a cut-short
  // capture apart from one whose section held no entries.
  EXPECT_TRUE(document["blocks"][1]["audit"].is_null());
  // Each high byte becomes the character of the same number, 0xE9 as U+00E9 and 0xFF as U+00FF,
  // because JSON text cannot hold raw bytes.
  EXPECT_EQ(document["blocks"][0]["lines"][1]["text"], "READY \u00e9\u00ff");
  const auto& odd = document["blocks"][0]["audit"][0];
  // Built with a length, because a literal "\0" would convert to an empty string and not to one
  // NUL character.
  EXPECT_EQ(odd["character"], std::string(1, '\0'));
  EXPECT_EQ(odd["text"], "\u00e9\u00ff\u0080\r");
}

}  // namespace

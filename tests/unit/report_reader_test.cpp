#include "report_data/report_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "capture/report_format.h"
#include "report_data/byte_text.h"
#include "report_data/report_export.h"

namespace {

using Record = std::array<unsigned char, 32>;

Record Bytes(std::initializer_list<int> values) {
  Record record{};
  std::size_t at = 0;
  for (const int value : values) record[at++] = static_cast<unsigned char>(value);
  return record;
}

std::string LineOf(const Record& record) { return FormatAuditLine(AuditRecord(record.data())); }

// The worked records: the lines that a report holds for them.
const Record kIn2021 = Bytes({0x49, 0x05, 0x00, 0x0C, 0x1E, 0x07, 0x09, 0x03, 0x0B, 0x15, 0x41,
                              0x00, 0x01, 0xFF, 0xE8, 0x03, 'a', 'b', 'c'});
const Record kOut2022 = Bytes({0x4F, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x16, 0x42,
                               0x07, 0x08, 0x09, 0x0C, 0x00, 'A',  'B',  'C',  'D',  'E',  'F',
                               'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',  'P'});
// A NUL as its character, a text of high bytes that ends in CR: the hard cases for a reader.
const Record kOdd2099 = Bytes({0x78, 0x00, 0x00, 0x00, 0x3B, 0x3B, 0x17, 0x1F, 0x0C, 0x63,
                               0x00, 0x0A, 0x14, 0x1E, 0x28, 0x00, 0xE9, 0xFF, 0x80, '\r'});

std::string Block(const std::string& time, const std::string& body, const std::string& end) {
  std::string block = end + "Logger Diagnostic Data " + time + end;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t next = std::min(body.find('\n', start), body.size());
    block += body.substr(start, next - start) + end;
    start = next + 1;
  }
  return block;
}

std::string AuditSection(const std::string& end) {
  return end + "Audit Log." + end + LineOf(kOdd2099) + end + LineOf(kOut2022) + end +
         LineOf(kIn2021) + end;
}

// Three captures on one file: one written by a text-mode Windows program (CR CR LF), one cut
// short (no audit section), and one as this program writes it, whose last line lost its end.
std::string ThreeBlocks() {
  std::string file = "written by hand before the first capture\r\n";
  file += Block("07\\03\\2024 09:05:03", "DL-4 FIELD LOGGER\nREADY \xE9\xFF", "\r\r\n") +
          AuditSection("\r\r\n");
  file += Block("31\\12\\2024 23:59:59", "DL-4 FIELD LOGGER\nHW REV C", "\r\n");
  std::string complete =
      Block("01\\01\\2025 00:00:00", "DL-4 FIELD LOGGER", "\r\n") + AuditSection("\r\n");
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
  EXPECT_EQ(contents.UnplacedCount(), 1u);
}

TEST(ReportReader, LinesThatFitNowhereAreKeptAndCounted) {
  std::string file = Block("07\\03\\2024 09:05:03", "REPLY", "\r\n") + "\r\nAudit Log.\r\n" +
                     LineOf(kIn2021) + "\r\nnot an audit line\r\n" + "2021-11-03 09:07In ,\r\n";
  const ReportContents contents = ReadReport(file);
  ASSERT_EQ(contents.Blocks.size(), 1u);
  const auto& unplaced = contents.Blocks[0].Unplaced;
  ASSERT_EQ(unplaced.size(), 2u);
  EXPECT_EQ(unplaced[0].Text, "not an audit line");
  EXPECT_EQ(unplaced[1].Text, "2021-11-03 09:07In ,") << "a truncated audit line";
  EXPECT_EQ(contents.UnplacedCount(), 2u);
  EXPECT_EQ(contents.LineCount, 8u);
}

TEST(ReportReader, HeadersWithImpossibleDatesStillBeginABlock) {
  UtcDateTime time;
  bool valid = true;
  EXPECT_TRUE(ParseHeaderLine("Logger Diagnostic Data 31\\02\\2024 25:00:00", time, valid));
  EXPECT_FALSE(valid);
  EXPECT_TRUE(ParseHeaderLine("Logger Diagnostic Data 29\\02\\2024 23:59:59", time, valid));
  EXPECT_TRUE(valid);
  for (const char* no : {"Logger Diagnostic Data 7\\3\\2024 09:05:03",
                         "Logger Diagnostic Data 07/03/2024 09:05:03", "Logger Diagnostic Data"}) {
    EXPECT_FALSE(ParseHeaderLine(no, time, valid)) << no;
  }
}

TEST(ReportReader, AuditLinesReadBackAsTheRecordsThatMadeThem) {
  for (const Record& record : {kIn2021, kOut2022, kOdd2099}) {
    const auto entry = ParseAuditLine(LineOf(record));
    ASSERT_TRUE(entry.has_value()) << LineOf(record);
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
  std::memcpy(record.data() + 16, "a,\"b\"\xE9\0", 7);
  const std::string file =
      Block("07\\03\\2024 09:05:03", "REPLY", "\r\n") + "\r\nAudit Log.\r\n" + LineOf(record);
  const std::string csv = ReportCsv(ReadReport(file));
  EXPECT_EQ(
      csv,
      "block_time,date,time,direction,number1,number2,character,number3,number4,number5,"
      "number6,text\r\n"
      "2024-03-07T09:05:03Z,2021-11-03,09:07,In,5,12,A,0,1,255,1000,\"a,\"\"b\"\"\xC3\xA9\"\r\n");
}

TEST(ByteText, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string text = BytesAsText(all);
  EXPECT_EQ(TextAsBytes(text), all);
  EXPECT_EQ(BytesAsText("\xE9"), "\xC3\xA9");
  EXPECT_FALSE(TextAsBytes("\xE2\x82\xAC").has_value()) << "U+20AC is no byte";
  EXPECT_EQ(HexOf("\x2E\xFF"), "2EFF");
}

}  // namespace

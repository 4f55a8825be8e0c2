/*
 * Checks how the audit part of a memory image becomes report text: 32-byte records are decoded,
 * sorted newest first inside the image and printed under a heading. The helpers build records from
 * hex or from a time stamp and put them in slots. AuditSection then runs the code under test, and
 * Tags reads the resulting order back from the same image, so it has to be called after
 * AuditSection.
 */
#include "capture/audit_log.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/collected_lines.h"

namespace {

using Record = std::array<unsigned char, 32>;

// Each byte takes three characters, two digits and a space, hence the step of 3: "49 05" gives
// 0x49 and 0x05. Bytes the text does not reach stay zero, and reading stops at 32.
Record FromHex(const std::string& hex) {
  Record record{};
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < hex.size() + 1 && at < 32; i += 3) {
    record[at++] = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return record;
}

// A record with a time stamp and a tag in its text, to follow it through the sort.
Record Entry(int year, int month, int day, int hour, int minute, int second, const char* tag,
             char direction = 'I') {
  // The year is one byte counted from 2000, so 21 stands for 2021. The tag is cut to the 16 bytes
  // of the text field; a shorter one leaves zeros behind it.
  Record record{};
  record[0] = static_cast<unsigned char>(direction);
  record[4] = static_cast<unsigned char>(second);
  record[5] = static_cast<unsigned char>(minute);
  record[6] = static_cast<unsigned char>(hour);
  record[7] = static_cast<unsigned char>(day);
  record[8] = static_cast<unsigned char>(month);
  record[9] = static_cast<unsigned char>(year);
  record[10] = 'c';
  std::memcpy(record.data() + 16, tag, std::min<std::size_t>(std::strlen(tag), 16));
  return record;
}

// The section as a capture appends it; the image is left sorted.
std::string AuditSection(MemoryImageBytes& image) {
  CollectedLines report;
  EXPECT_EQ(WriteAuditSection(image, report), 1);
  return report.Text;
}

void Place(MemoryImageBytes& image, std::size_t slot, const Record& record) {
  std::memcpy(image + slot * 32, record.data(), 32);
}

// Slots of year 0 are passed over, but records that sort and are not printed still appear here,
// which lets a test tell the order from the printout.
std::vector<std::string> Tags(const MemoryImageBytes& image) {
  std::vector<std::string> tags;
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const AuditRecord record(image + slot * 32);
    if (record.Year() != 0) tags.push_back(record.Text());
  }
  return tags;
}

struct WorkedRecord {
  std::string Hex;
  std::string Line;
};

class WorkedRecords : public testing::TestWithParam<WorkedRecord> {};

TEST_P(WorkedRecords, FormatAsTheirLine) {
  const Record record = FromHex(GetParam().Hex);
  EXPECT_EQ(FormatAuditLine(AuditRecord(record.data())), GetParam().Line);
}

// The leading space keeps the three characters per byte that FromHex steps by when this is
// appended to other hex.
const std::string kZeros16 = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

INSTANTIATE_TEST_SUITE_P(
    Table, WorkedRecords,
    testing::Values(
        WorkedRecord{"49 05 00 0C 1E 07 09 03 0B 15 41 00 01 FF E8 03 61 62 63 00 00 00 00 00 "
                     "00 00 00 00 00 00 00 00",
                     "2021-11-03 09:07In ,  5, 12,A,  0,  1,255,1000,             abc"},
        WorkedRecord{"4F FF FF 00 00 00 00 01 01 16 42 07 08 09 0C 00 41 42 43 44 45 46 47 48 "
                     "49 4A 4B 4C 4D 4E 4F 50",
                     "2022-01-01 00:00Out,65535,  0,B,  7,  8,  9, 12,ABCDEFGHIJKLMNOP"},
        WorkedRecord{"78 00 00 00 3B 3B 17 1F 0C 63 7A 0A 14 1E 28 00" + kZeros16,
                     "2099-12-31 23:59???,  0,  0,z, 10, 20, 30, 40," + std::string(16, ' ')},
        WorkedRecord{"69 00 00 00 00 00 00 01 01 01 00 00 00 00 00 00" + kZeros16,
                     std::string("2001-01-01 00:00???,  0,  0,\0,  0,  0,  0,  0,", 46) +
                         std::string(16, ' ')},
        WorkedRecord{"FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                     "FF FF FF FF FF FF FF FF",
                     "2255-255-255 255:255???,65535,255,\xff,255,255,255,65535," +
                         std::string(16, '\xff')}));

class AuditOrder : public testing::Test {
 protected:
  // Zeroed for each test, so every slot a test leaves alone has year 0 and prints nothing.
  MemoryImageBytes Image = {};
};

TEST_F(AuditOrder, TwoWorkedRecordsNewestFirstUnderTheHeading) {
  Place(Image, 0, FromHex("49 05 00 0C 1E 07 09 03 0B 15 41 00 01 FF E8 03 61 62 63"));
  Place(Image, 1,
        FromHex("4F FF FF 00 00 00 00 01 01 16 42 07 08 09 0C 00 41 42 43 44 45 46 47 "
                "48 49 4A 4B 4C 4D 4E 4F 50"));
  EXPECT_EQ(AuditSection(Image),
            "\r\nAudit Log.\r\n"
            "2022-01-01 00:00Out,65535,  0,B,  7,  8,  9, 12,ABCDEFGHIJKLMNOP\r\n"
            "2021-11-03 09:07In ,  5, 12,A,  0,  1,255,1000,             abc\r\n");
}

TEST_F(AuditOrder, EmptyImageGivesTheHeadingAlone) {
  EXPECT_EQ(AuditSection(Image), "\r\nAudit Log.\r\n");
}

// b wins over a by its seconds, 9 against 5, although the report shows minutes only. Equal stamps
// a, d and f stay in slot order, so the sort has to be stable.
TEST_F(AuditOrder, NewestFirstSecondsDecideEqualStampsKeepSlotOrder) {
  Place(Image, 0, Entry(21, 5, 1, 10, 30, 5, "a"));
  Place(Image, 1, Entry(21, 5, 1, 10, 30, 9, "b"));
  Place(Image, 2, Entry(23, 1, 1, 0, 0, 0, "c"));
  Place(Image, 3, Entry(21, 5, 1, 10, 30, 5, "d"));
  Place(Image, 5, Entry(22, 12, 31, 23, 59, 59, "e"));
  Place(Image, 6, Entry(21, 5, 1, 10, 30, 5, "f"));
  AuditSection(Image);
  EXPECT_EQ(Tags(Image), (std::vector<std::string>{"c", "e", "b", "a", "d", "f"}));
}

// The year byte 0x2D is 45. Such a record takes its place in the order but gets no line, even when
// its date is a plain June 2045.
TEST_F(AuditOrder, MarkedSlotsSortLike2045ButAreNotPrinted) {
  Place(Image, 0, Entry(0x2C, 1, 1, 0, 0, 0, "2044"));
  Place(Image, 1, Entry(0x2D, 1, 1, 0, 0, 0, "marked"));
  Place(Image, 2, Entry(0x2E, 1, 1, 0, 0, 0, "2046"));
  Place(Image, 3, Entry(0, 9, 9, 9, 9, 9, "year zero"));
  Place(Image, 4, Entry(0x2D, 6, 1, 0, 0, 0, "real 2045"));
  const std::string section = AuditSection(Image);
  EXPECT_EQ(Tags(Image), (std::vector<std::string>{"2046", "real 2045", "marked", "2044"}))
      << "year 0 sorts last, with the empty slots";
  // Four records have a year, so this one lands in slot 4. Its month of 9 puts it ahead of the
  // empty slots, whose stamps are all zero.
  EXPECT_EQ(AuditRecord(Image + 4 * 32).Text(), "year zero");
  EXPECT_NE(section.find("2046-01-01"), std::string::npos);
  EXPECT_NE(section.find("2044-01-01"), std::string::npos);
  EXPECT_EQ(section.find("2045-"), std::string::npos);
  EXPECT_EQ(section.find("year zero"), std::string::npos);
}

TEST_F(AuditOrder, ErasedMemoryPrintsEveryslotAs2255) {
  std::fill(std::begin(Image), std::end(Image), 0xFF);
  const std::string section = AuditSection(Image);
  std::size_t lines = 0;
  // "2255-" occurs once in a line, as the month and day that follow print as 255, so the hits
  // count the lines.
  for (std::size_t at = section.find("2255-"); at != std::string::npos;
       at = section.find("2255-", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 512u);
}

TEST_F(AuditOrder, AllSlotsInAscendingOrderComeOutReversed) {
  // Sixty slots share a year and differ by minute: slot 61 gets year 2, minute 1. Years start at 1
  // because year 0 would not be printed.
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    const int s = static_cast<int>(slot);
    Place(Image, slot, Entry(1 + s / 60, 1, 1, 0, s % 60, 0, std::to_string(slot).c_str()));
  }
  const std::string section = AuditSection(Image);
  const std::vector<std::string> tags = Tags(Image);
  ASSERT_EQ(tags.size(), 512u);
  for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], std::to_string(511 - i));
  // The heading brings two line ends, one before its text and one after.
  EXPECT_EQ(std::count(section.begin(), section.end(), '\n'), 2 + 512);
}

TEST(AuditRecordCompare, ComparesTheSixTimeStampBytesOnly) {
  Record a = Entry(21, 5, 1, 10, 30, 5, "x", 'I');
  Record b = Entry(21, 5, 1, 10, 30, 5, "y", 'O');
  EXPECT_EQ(CompareAuditRecords(AuditRecord(a.data()), AuditRecord(b.data())), 0);
  // Now b is one second newer. A result of 1 means that the first record belongs after the second,
  // which is what puts the newest first.
  b[4] = 6;
  EXPECT_EQ(CompareAuditRecords(AuditRecord(a.data()), AuditRecord(b.data())), 1);
  EXPECT_EQ(CompareAuditRecords(AuditRecord(b.data()), AuditRecord(a.data())), -1);
  a[9] = 200;  // the year outweighs everything after it
  EXPECT_EQ(CompareAuditRecords(AuditRecord(a.data()), AuditRecord(b.data())), -1);
}

}  // namespace

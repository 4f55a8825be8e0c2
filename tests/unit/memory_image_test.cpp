/*
 * Checks how one line of a hex dump is stored into the memory image: its first number is the
 * address, and the numbers after it are bytes for consecutive addresses. Each table row is loaded
 * twice, first over a filled image to compare every byte and the return value, then over a zeroed
 * one to compare the reported run. A separate test loads two overlapping lines in turn.
 */
#include "capture/memory_image.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct DumpLineCase {
  std::string Line;
  int Result;
  std::map<int, unsigned char> Stored;  // address -> byte; every other byte stays 0xA5
};

// Lays the bytes out at consecutive addresses: Run(0x3FFE, {1, 2}) expects 1 at 0x3FFE and 2 at
// 0x3FFF.
std::map<int, unsigned char> Run(int from, std::initializer_list<unsigned char> bytes) {
  std::map<int, unsigned char> stored;
  for (unsigned char b : bytes) stored[from++] = b;
  return stored;
}

std::map<int, unsigned char> Ascending(int from, int count, int firstValue) {
  std::map<int, unsigned char> stored;
  for (int i = 0; i < count; ++i) stored[from + i] = static_cast<unsigned char>(firstValue + i);
  return stored;
}

class DumpLines : public testing::TestWithParam<DumpLineCase> {};

TEST_P(DumpLines, StoreExactlyWhatTheRulesFind) {
  MemoryImageBytes filled;
  // No row stores 0xA5, so a byte still holding it was not written, and a stray write of 0 is
  // caught as well.
  std::fill(std::begin(filled), std::end(filled), 0xA5);
  const std::string line = GetParam().Line;
  EXPECT_EQ(LoadHexDumpLine(filled, line.c_str()), GetParam().Result);
  EXPECT_EQ(line, GetParam().Line) << "the line is left unchanged";
  for (std::size_t address = 0; address < kMemoryImageBytes; ++address) {
    const auto expected = GetParam().Stored.find(static_cast<int>(address));
    const unsigned char want = expected != GetParam().Stored.end() ? expected->second : 0xA5;
    ASSERT_EQ(filled[address], want) << "at address " << address;
  }
  // The run it reports names exactly those addresses (the data record's memory rests on it).
  MemoryImageBytes image{};
  StoredRun run;
  LoadHexDumpLine(image, line.c_str(), &run);
  // Count is what was stored, not what was read: the line at 3FFE has sixteen values but a run of
  // 2. The map is ordered, so its first key is the lowest address; a line that stores nothing has
  // no first address to compare.
  const auto& stored = GetParam().Stored;
  EXPECT_EQ(run.Count, stored.size());
  if (!stored.empty()) {
    EXPECT_EQ(run.First, static_cast<std::size_t>(stored.begin()->first));
  }
}

// The result is 1 only in rows with sixteen values and an address inside the image; shorter lines
// return 0 yet keep their bytes. A value wider than a byte keeps its low eight bits, 1234 giving
// 0x34. A 0x after a separator is not a prefix, so 0300:0x12 stores 00 and 12. Letters in words
// count too: in "End of dump", E is the address and d, f, d are the bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, DumpLines,
    testing::Values(DumpLineCase{"0300: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", 1,
                                 Run(0x300, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})},
                    DumpLineCase{"0x1F00 1 2 3", 0, Run(0x1F00, {1, 2, 3})},
                    DumpLineCase{"030010:01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", 1,
                                 Ascending(0x10, 16, 1)},
                    DumpLineCase{"0020 1234 FFFFF 7 8 9 a b c d e f 10 11 12 13 14", 1,
                                 Run(0x20, {0x34, 0xFF, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x10, 0x11,
                                            0x12, 0x13, 0x14})},
                    DumpLineCase{"0200-01.02/03=04;05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 extra", 1,
                                 Ascending(0x200, 16, 1)},
                    DumpLineCase{
                        "0100 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP", 1,
                        Ascending(0x100, 16, 0x41)},
                    DumpLineCase{"3FF0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", 1,
                                 Ascending(0x3FF0, 16, 0)},
                    DumpLineCase{"4000 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", 0, {}},
                    DumpLineCase{" 0300: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", 0, {}},
                    DumpLineCase{"0300:0x12,0x34", 0, Run(0x300, {0x00, 0x12, 0x00, 0x34})},
                    DumpLineCase{"0X0300 11 22", 0, Run(0, {0x00, 0x11, 0x22})},
                    DumpLineCase{"End of dump", 0, Run(0xE, {0x0D, 0x0F, 0x0D})},
                    DumpLineCase{"0", 0, {}}, DumpLineCase{"0x", 0, {}}, DumpLineCase{"", 0, {}},
                    DumpLineCase{"\x80"
                                 "0300 11",
                                 0,
                                 {}},
                    // Past the end of the image: what falls inside is kept, the rest is dropped.
                    DumpLineCase{"3FFE 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", 1,
                                 Run(0x3FFE, {1, 2})},
                    DumpLineCase{"3FFF AA", 0, Run(0x3FFF, {0xAA})}));

// The second line covers 0x08 to 0x17, so it replaces the upper half of the first line's bytes and
// leaves addresses 0 to 7 alone.
TEST(MemoryImage, LaterLinesOverwriteEarlierOnes) {
  MemoryImageBytes image = {};
  LoadHexDumpLine(image, "0000 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01");
  LoadHexDumpLine(image, "0008 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02");
  EXPECT_EQ(image[7], 1);
  EXPECT_EQ(image[8], 2);
  EXPECT_EQ(image[0x17], 2);
}

}  // namespace

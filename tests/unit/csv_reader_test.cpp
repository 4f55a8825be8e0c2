/*
 * Feeds two small texts to ReadCsvRecords: a well-formed one with a byte order mark, mixed line
 * ends and quoted fields, then one whose quoting faults must stay in their own records.
 */
#include "text/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CsvReader, FieldsQuotesAndLineEnds) {
  const std::string text =
      "\xEF\xBB\xBFsite,port\r\n"
      "\"North, pump 1\",COM3\r\n"
      "\n"
      "\"say \"\"hi\"\"\",\"two\nlines\"\n"
      "last,/dev/ttyUSB0";
  const std::vector<CsvRecord> records = ReadCsvRecords(text);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Fields, (std::vector<std::string>{"site", "port"}));
  EXPECT_EQ(records[1].Fields, (std::vector<std::string>{"North, pump 1", "COM3"}));
  EXPECT_EQ(records[1].Line, 2u);
  EXPECT_EQ(records[2].Fields, (std::vector<std::string>{"say \"hi\"", "two\nlines"}));
  EXPECT_EQ(records[2].Line, 4u);
  EXPECT_EQ(records[3].Line, 6u) << "a line end inside quotes counts";
  EXPECT_EQ(records[3].Fields, (std::vector<std::string>{"last", "/dev/ttyUSB0"}));
  for (const CsvRecord& record : records) EXPECT_TRUE(record.Problem.empty());

  const std::vector<CsvRecord> faulty = ReadCsvRecords("a,b\n\"x\"y,1\nok,2\n\"open,3\n");
  ASSERT_EQ(faulty.size(), 4u);
  EXPECT_FALSE(faulty[1].Problem.empty());
  EXPECT_EQ(faulty[1].Text, "\"x\"y,1");
  EXPECT_TRUE(faulty[2].Problem.empty()) << "the next line reads on";
  EXPECT_EQ(faulty[3].Problem, "a quoted field that does not end");
}

}  // namespace

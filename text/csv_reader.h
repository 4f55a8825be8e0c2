// Reading CSV (RFC 4180): fields between commas (or another separator: spreadsheets of some
// locales write ';', and a tab is common too), a field in double quotes may hold commas,
// line ends and "" for a quote; records end at CR LF, LF or CR. Each record keeps the line it
// starts on and its text as written, so that a message can name it. A record whose quotes do
// not close or that has text after a closing quote is kept with what is wrong with it; the
// next record starts on the next line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct CsvRecord {
  std::size_t Line = 0;  // the line it starts on, from 1
  std::string Text;      // as written, without its line end
  std::vector<std::string> Fields;
  std::string Problem;  // empty when it reads as CSV
};

// The records of `text` (a UTF-8 byte order mark at its start is skipped); a line that is
// empty is no record.
std::vector<CsvRecord> ReadCsvRecords(std::string_view text, char separator = ',');

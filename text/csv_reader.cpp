/*
 * Splits CSV text into records in a single forward pass. Records calls NextRecord until the text
 * is used up, and NextRecord hands quoted fields to ReadQuoted. They share the position At and the
 * line count Line, so whatever moves past a line end must also count it. A scanner serves one
 * pass, since nothing sets At back.
 */
#include "text/csv_reader.h"

namespace {

class CsvScanner {
 public:
  CsvScanner(std::string_view text, char separator) : Text(text), Separator(separator) {
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") At = 3;
  }

  std::vector<CsvRecord> Records() {
    std::vector<CsvRecord> records;
    while (At < Text.size()) {
      CsvRecord record = NextRecord();
      // An empty line is dropped but was still counted, so later records keep their true line
      // numbers. A line holding just "" has text and stays, with one empty field.
      if (record.Text.empty() && record.Problem.empty()) continue;
      records.push_back(std::move(record));
    }
    return records;
  }

 private:
  bool AtLineEnd() const { return Text[At] == '\r' || Text[At] == '\n'; }

  // Past one line end (CR LF counts once).
  void SkipLineEnd() {
    if (Text[At] == '\r' && At + 1 < Text.size() && Text[At + 1] == '\n') ++At;
    ++At;
    ++Line;
  }

  // After a problem: the rest of the line belongs to the faulty record.
  void SkipRestOfLine() {
    while (At < Text.size() && !AtLineEnd()) ++At;
  }

  CsvRecord NextRecord() {
    CsvRecord record;
    // Taken before any field is read, since a quoted field with line ends in it moves Line on.
    record.Line = Line;
    const std::size_t start = At;
    std::string field;
    bool quoted = false;
    for (;;) {
      if (At >= Text.size()) {
        record.Fields.push_back(std::move(field));
        break;
      }
      const char c = Text[At];
      if (c == '"' && field.empty() && !quoted) {
        quoted = true;
        if (!ReadQuoted(field, record)) {
          SkipRestOfLine();
          break;
        }
        continue;
      }
      if (c == Separator) {
        record.Fields.push_back(std::move(field));
        // A moved-from string has no guaranteed content, and the quote test above relies on an
        // empty field.
        field.clear();
        quoted = false;
        ++At;
        continue;
      }
      if (AtLineEnd()) {
        record.Fields.push_back(std::move(field));
        break;
      }
      // Even a space counts here: a,"b" ,c is reported, with "a" as its sole field.
      if (quoted) {
        record.Problem = "text after the closing quote of a field";
        SkipRestOfLine();
        break;
      }
      field.push_back(c);
      ++At;
    }
    // Copied before SkipLineEnd moves At, which keeps the line end out.
    record.Text = std::string(Text.substr(start, At - start));
    if (At < Text.size()) SkipLineEnd();
    // A line with nothing on it is no record.
    if (record.Fields.size() == 1 && record.Fields[0].empty() && record.Problem.empty() &&
        record.Text.empty()) {
      record.Fields.clear();
    }
    return record;
  }

  // A quoted field from its opening quote; false (with the problem set) when it never closes.
  bool ReadQuoted(std::string& field, CsvRecord& record) {
    ++At;
    while (At < Text.size()) {
      const char c = Text[At];
      if (c == '"') {
        if (At + 1 < Text.size() && Text[At + 1] == '"') {
          field.push_back('"');
          At += 2;
          continue;
        }
        ++At;
        return true;
      }
      // CR LF is counted at its LF, so the pair adds one line; a lone CR adds one too.
      if (c == '\n' || (c == '\r' && !(At + 1 < Text.size() && Text[At + 1] == '\n'))) ++Line;
      field.push_back(c);
      ++At;
    }
    record.Problem = "a quoted field that does not end";
    return false;
  }

  std::string_view Text;
  char Separator;
  std::size_t At = 0;
  std::size_t Line = 1;
};

}  // namespace

std::vector<CsvRecord> ReadCsvRecords(std::string_view text, char separator) {
  return CsvScanner(text, separator).Records();
}

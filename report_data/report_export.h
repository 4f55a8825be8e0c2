// A report file read back and written out as it is read: as one JSON document (every block,
// its lines and audit entries, and every line that fits nowhere), as JSON Lines (one object a
// block), as CSV (one row per audit entry, RFC 4180, safe to open in a spreadsheet) or as a
// summary for people. Each writer takes the reader's events and holds no more than a block's
// unplaced lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report_data/report_reader.h"
#include "report_data/text_output.h"

// The document of --read --json: `file` is the name the user gave.
std::unique_ptr<ReportEvents> MakeJsonWriter(TextOutput& out, const std::string& file);
// --jsonl: each block as the same object as in the document, on a line of its own; with a
// `file` (several reports read) each object names its report first.
std::unique_ptr<ReportEvents> MakeJsonLinesWriter(TextOutput& out, const std::string& file = {});
std::unique_ptr<ReportEvents> MakeCsvWriter(TextOutput& out);
// A line per block and the totals; `file` as it should be shown.
std::unique_ptr<ReportEvents> MakeSummaryWriter(TextOutput& out, const std::string& file);

// Several reports read: the CSV's header with a first column `file`, then each report's rows.
void WriteCsvHeaderWithFile(TextOutput& out);
std::unique_ptr<ReportEvents> MakeCsvRowsWriter(TextOutput& out, const std::string& file);
// A line for each report: its captures, its newest capture and what it found.
std::unique_ptr<ReportEvents> MakeReportLineWriter(TextOutput& out, const std::string& shown);

class JsonWriter;

// --json of several reports: {"kind": "quorvane-reports", "reports": [...], "skipped": [...]},
// each report the document --json gives of it alone, written as it is read.
class ReportsJsonDocument {
 public:
  explicit ReportsJsonDocument(TextOutput& out);
  ~ReportsJsonDocument();
  ReportsJsonDocument(const ReportsJsonDocument&) = delete;
  ReportsJsonDocument& operator=(const ReportsJsonDocument&) = delete;

  // The writer of the next report, named `file`; done with it before the next one.
  std::unique_ptr<ReportEvents> Report(const std::string& file);
  // A file that was no report (`readable`) or could not be read, and why.
  void Skipped(const std::string& file, const std::string& reason, bool readable);
  void End();

 private:
  struct SkippedFile {
    std::string File;
    std::string Reason;
    bool Readable;
  };
  TextOutput& Out;
  std::unique_ptr<JsonWriter> Json;
  std::vector<SkippedFile> Passed;
};

// The same, for a report in memory (tests and small files).
std::string ReportJson(std::string_view bytes, const std::string& file);
std::string ReportCsv(std::string_view bytes);

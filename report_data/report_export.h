// A report file read back and written out as it is read: as one JSON document (every block,
// its lines and audit entries, and every line that fits nowhere), as JSON Lines (one object a
// block), as CSV (one row per audit entry, RFC 4180, safe to open in a spreadsheet) or as a
// summary for people. Each writer takes the reader's events and holds no more than a block's
// unplaced lines.
#pragma once

#include <memory>
#include <string>

#include "report_data/report_reader.h"
#include "report_data/text_output.h"

// The document of --read --json: `file` is the name the user gave.
std::unique_ptr<ReportEvents> MakeJsonWriter(TextOutput& out, const std::string& file);
// --jsonl: each block as the same object as in the document, on a line of its own.
std::unique_ptr<ReportEvents> MakeJsonLinesWriter(TextOutput& out);
std::unique_ptr<ReportEvents> MakeCsvWriter(TextOutput& out);
// A line per block and the totals; `file` as it should be shown.
std::unique_ptr<ReportEvents> MakeSummaryWriter(TextOutput& out, const std::string& file);

// The same, for a report in memory (tests and small files).
std::string ReportJson(std::string_view bytes, const std::string& file);
std::string ReportCsv(std::string_view bytes);

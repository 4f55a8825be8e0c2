// A report file read back, as JSON (every block, its lines and audit entries, and every line
// that fits nowhere) or as CSV (one row per audit entry, RFC 4180).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report_data/report_reader.h"

nlohmann::ordered_json ReportJson(const ReportContents& contents, const std::string& file);

// CRLF between records; fields that hold a comma, a quote, CR or LF are quoted with their
// quotes doubled. Text is UTF-8 with each report byte as the character of that code point.
std::string ReportCsv(const ReportContents& contents);

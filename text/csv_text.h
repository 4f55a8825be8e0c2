// CSV fields (RFC 4180) that are safe to open in a spreadsheet.
#pragma once

#include <string>
#include <string_view>

// One CSV field: quoted when it holds a comma, a quote, CR or LF (its quotes doubled), and
// with a leading apostrophe when it begins like a formula (=, +, -, @, tab or CR), so that no
// spreadsheet evaluates it. For cells that carry a report's text.
std::string CsvTextField(std::string_view utf8);

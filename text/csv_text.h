// CSV fields (RFC 4180) that are safe to open in a spreadsheet.
#pragma once

#include <string>
#include <string_view>

// One CSV field: quoted when it holds a comma, a semicolon, a tab, a quote, CR or LF (its
// quotes doubled; ';' and a tab separate cells where ',' is the decimal point), and
// with a leading apostrophe when it begins like a formula (=, +, -, @, tab or CR), so that no
// spreadsheet evaluates it. For cells that carry a report's text.
std::string CsvTextField(std::string_view utf8);

#include "text/csv_text.h"

std::string CsvTextField(std::string_view utf8) {
  std::string field;
  field.reserve(utf8.size() + 3);
  const char first = utf8.empty() ? '\0' : utf8.front();
  const bool formula = first == '=' || first == '+' || first == '-' || first == '@' ||
                       first == '\t' || first == '\r';
  if (formula) field.push_back('\'');
  field.append(utf8);
  // ';' and a tab separate the cells in some locales' spreadsheets: a field holding one is
  // quoted, or a formula after it would begin a cell of its own.
  if (field.find_first_of(",;\t\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

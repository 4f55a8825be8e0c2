// JSON text written by hand, for the data writers that stream: strings of report bytes and
// numbers. A report's bytes are no UTF-8: each byte travels as the character of the same code
// point. Controls are escaped, the C1 ones (U+0080 to U+009F) too: some terminals take U+009B
// for a control sequence, and a JSON document printed to a terminal must not move its cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends `bytes` as a JSON string, quotes included.
void AppendJsonBytes(std::string& out, std::string_view bytes);
// Appends a UTF-8 text (a file name as given, a message) as a JSON string.
void AppendJsonText(std::string& out, std::string_view utf8);
void AppendNumber(std::string& out, std::uint64_t value);

// Escapes the C1 controls in JSON text that another writer made from valid UTF-8 (their
// two-byte forms C2 80 to C2 9F can stand only inside strings).
std::string EscapeC1Controls(std::string json);

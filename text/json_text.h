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
// Appends a UTF-8 text (a message, a device's name from the system) as a JSON string; a byte
// that is no UTF-8 becomes U+FFFD, since JSON can carry no such byte.
void AppendJsonText(std::string& out, std::string_view utf8);
void AppendNumber(std::string& out, std::uint64_t value);

// Report bytes in JSON text. A logger's lines are bytes, not UTF-8: each byte travels as the
// character whose code point has the same value (U+0000 to U+00FF, as ISO 8859-1 reads them),
// so that every byte survives the round trip through any JSON reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The UTF-8 text of `bytes`, one character per byte.
std::string BytesAsText(std::string_view bytes);

// The bytes back from such a text; nothing when it holds a character above U+00FF or is not
// UTF-8.
std::optional<std::string> TextAsBytes(std::string_view text);

// Two hexadecimal digits (upper case) per byte.
std::string HexOf(std::string_view bytes);

/*
 * Appends text to an HTML string in two ways. Raw bytes are taken one at a time, and everything
 * outside printable ASCII becomes a \xNN escape. UTF-8 text keeps its valid printable characters
 * and escapes only controls and broken sequences. Both ways turn markup characters into entities.
 */
#include "report_data/html_text.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// Markup characters as entities; false for any other character.
bool AppendEntity(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&#39;";
      return true;
    default:
      return false;
  }
}

// The length of a valid UTF-8 character at `at` that is no control (C1 included), else 0.
std::size_t PrintableUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned code = 0;
  // The lead byte gives the length and the top bits of the code. C0 and C1 are left out because
  // they could only begin an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is not read past it.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3FU);
  }
  // Refuses overlong forms, surrogates, C1 controls, codes beyond Unicode's range and the line and
  // paragraph separators.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
      (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F) || code > 0x10FFFF ||
      code == 0x2028 || code == 0x2029) {
    return 0;
  }
  return length;
}

void AppendUtf8Escaped(std::string& out, std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (!AppendEntity(out, static_cast<char>(byte))) out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? PrintableUtf8(utf8, at) : 0;
    if (length > 0) {
      out.append(utf8.substr(at, length));
      at += length;
      continue;
    }
    // Moves on by one byte only, so a valid character right after a broken lead byte is still
    // recognised.
    AppendHexEscape(out, byte);
    ++at;
  }
}

}  // namespace

void AppendHtmlBytes(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      AppendHexEscape(out, byte);
    } else if (c == '\\') {
      // Doubled so that a backslash in the data cannot be taken for the start of an escape.
      out += "\\\\";
    } else if (!AppendEntity(out, c)) {
      out.push_back(c);
    }
  }
}

void AppendHtmlText(std::string& out, std::string_view utf8) { AppendUtf8Escaped(out, utf8); }

// The same escaping serves attributes because both kinds of quote become entities.
void AppendHtmlAttribute(std::string& out, std::string_view utf8) { AppendUtf8Escaped(out, utf8); }

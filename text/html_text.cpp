/*
 * Appends text to HTML, with markup characters as entities and bytes that are not to be shown as
 * \xNN. AppendHtmlBytes judges each byte alone, while the text and attribute functions share
 * AppendUtf8Escaped, which copies whole UTF-8 characters. The functions that return a string wrap
 * the appending ones.
 */
#include "text/html_text.h"

#include "text/utf8.h"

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

// `unhidden`: the format characters that reorder or hide text are escaped too.
void AppendUtf8Escaped(std::string& out, std::string_view utf8, bool unhidden = false) {
  // No step in the loop header: each branch moves on by what it used, one byte or a whole
  // character.
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (!AppendEntity(out, static_cast<char>(byte))) out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    // A byte below 0x80 that gets here is a control or DEL, and length 0 sends it to the escape. A
    // 0 from either helper does the same.
    const std::size_t length = byte < 0x80 ? 0
                               : unhidden  ? TerminalUtf8Length(utf8, at)
                                           : PrintableUtf8Length(utf8, at);
    if (length > 0) {
      out.append(utf8.substr(at, length));
      at += length;
      continue;
    }
    // Only one byte is escaped before the scan tries again, so the bytes after it are each judged
    // afresh.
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
      // Keeps a written backslash apart from an escape: the four characters \x1B come out as
      // \\x1B, the single byte 0x1B as \x1B.
      out += "\\\\";
    } else if (!AppendEntity(out, c)) {
      out.push_back(c);
    }
  }
}

void AppendHtmlText(std::string& out, std::string_view utf8) { AppendUtf8Escaped(out, utf8); }

// The shared routine turns double quotes into entities, so the value cannot end the quoted
// attribute it stands in.
void AppendHtmlAttribute(std::string& out, std::string_view utf8) { AppendUtf8Escaped(out, utf8); }

void AppendHtmlUnhiddenText(std::string& out, std::string_view utf8) {
  AppendUtf8Escaped(out, utf8, true);
}

std::string HtmlBytes(std::string_view bytes) {
  std::string out;
  AppendHtmlBytes(out, bytes);
  return out;
}

std::string HtmlText(std::string_view utf8) {
  std::string out;
  AppendHtmlText(out, utf8);
  return out;
}

std::string HtmlUnhiddenText(std::string_view utf8) {
  std::string out;
  AppendHtmlUnhiddenText(out, utf8);
  return out;
}

std::string HtmlAttribute(std::string_view utf8) {
  std::string out;
  AppendHtmlAttribute(out, utf8);
  return out;
}

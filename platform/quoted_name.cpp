/*
 * Writes a name as one shell word in which unprintable bytes are spelled out. QuotedName returns a
 * plain name unchanged and builds any other from single-quoted runs, $'...' runs for escapes, and
 * \' for a quote. PrintableUtf8Length decides, for the plain test and for the building alike,
 * whether a non-ASCII sequence can stand as it is; the bytes of one it refuses are escaped singly.
 */
#include "platform/quoted_name.h"

namespace {

// Characters that need no quotes in a shell word and can show nothing but themselves.
bool IsPlainAscii(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '/':
    case ':':
    case '+':
    case ',':
    case '=':
    case '@':
    case '%':
    case '^':
      return true;
    default:
      return false;
  }
}

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  // Three octal digits, the high bits first: 0x1B becomes \033 and 0xFF becomes \377.
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + ((c >> 6) & 7)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

bool IsPlain(std::string_view name) {
  // An empty name needs its quotes, or the shell would see no word at all.
  if (name.empty()) return false;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      if (!IsPlainAscii(c)) return false;
      ++at;
      continue;
    }
    const std::size_t length = PrintableUtf8Length(name, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  if (IsPlain(name)) return std::string(name);
  std::string out;
  bool inQuotes = false;
  bool inEscape = false;
  // These two helpers switch between the kinds of run and close the other one first, so inQuotes
  // and inEscape are never both true. The letter a, a newline and b come out as 'a'$'\n''b'.
  const auto quoted = [&] {
    if (inEscape) out.push_back('\'');
    inEscape = false;
    if (!inQuotes) out.push_back('\'');
    inQuotes = true;
  };
  const auto escaped = [&] {
    if (inQuotes) out.push_back('\'');
    inQuotes = false;
    if (!inEscape) out += "$'";
    inEscape = true;
  };
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c == '\'') {
      // Outside the quotes, escaped: 'it'\''s'.
      if (inEscape) out.push_back('\'');
      if (inQuotes) out.push_back('\'');
      inQuotes = inEscape = false;
      out += "\\'";
      ++at;
      continue;
    }
    // A backslash goes this way too, as it has no special meaning inside single quotes.
    if (c >= 0x20 && c < 0x7F) {
      quoted();
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    const std::size_t length = c >= 0x80 ? PrintableUtf8Length(name, at) : 0;
    if (length > 0) {
      quoted();
      out.append(name.substr(at, length));
      at += length;
      continue;
    }
    escaped();
    AppendEscape(out, c);
    ++at;
  }
  if (inQuotes || inEscape) out.push_back('\'');
  if (out.empty()) out = "''";
  return out;
}

// Returns the length of the sequence at this position, or 0 if it is malformed or should not be
// shown. The position must lie inside the text.
std::size_t PrintableUtf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned code = 0;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, so the range starts at 0xC2 and the
  // overlong test below needs only the longer lengths.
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
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3FU);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // C1 controls and the line and paragraph separators are well-formed, but they can act on the
  // display instead of showing as themselves.
  const bool c1 = code >= 0x80 && code <= 0x9F;
  const bool separator = code == 0x2028 || code == 0x2029;
  if (overlong || surrogate || c1 || separator || code > 0x10FFFF) return 0;
  return length;
}

/*
 * Appends JSON strings and numbers to a caller's buffer. Both string writers look for bytes that
 * need work and copy the plain stretches between them in one append each, with `plainFrom` marking
 * the start of what is not yet copied. They share the ASCII escapes and part ways from 0x80 up:
 * AppendJsonBytes takes each byte as a character, AppendJsonText reads whole UTF-8 characters.
 */
#include "text/json_text.h"

#include <algorithm>
#include <charconv>

#include "text/utf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  const char escape[6] = {
      '\\', 'u', '0', '0', kHexDigits[(code >> 4) & 0xF], kHexDigits[code & 0xF]};
  out.append(escape, sizeof escape);
}

// ASCII that needs no escape: from the space to the tilde, but the quote and the backslash.
bool IsPlain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Escapes the ASCII controls, the quote and the backslash; false for a byte it leaves alone.
bool AppendAsciiEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) {
    AppendUnicodeEscape(out, byte);
    return true;
  }
  return false;
}

}  // namespace

void AppendJsonBytes(std::string& out, std::string_view bytes) {
  out.push_back('"');
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (IsPlain(byte)) continue;
    // The plain stretch must go out before the escape to keep the order: in ab"c it is ab, and the
    // next one starts at c.
    out.append(bytes.data() + plainFrom, at - plainFrom);
    plainFrom = at + 1;
    if (AppendAsciiEscape(out, byte)) continue;
    // Only bytes from 0x80 up are left here. Those up to 0x9F are escaped; 0xE9 goes out as the
    // UTF-8 pair C3 A9.
    if (byte < 0xA0) {
      AppendUnicodeEscape(out, byte);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  // The last stretch has no special byte after it to flush it.
  out.append(bytes.data() + plainFrom, bytes.size() - plainFrom);
  out.push_back('"');
}

void AppendJsonText(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (IsPlain(byte)) {
      ++at;
      continue;
    }
    out.append(utf8.data() + plainFrom, at - plainFrom);
    unsigned code = 0;
    const std::size_t length = byte < 0x80 ? 1 : Utf8CharacterAt(utf8, at, code);
    if (byte < 0x80) {
      AppendAsciiEscape(out, byte);
    } else if (length == 0) {
      // No UTF-8: JSON cannot carry the byte, so it stands as the replacement character.
      out.append("\\ufffd");
    } else if (code <= 0x9F) {
      AppendUnicodeEscape(out, code);
    } else {
      out.append(utf8.substr(at, length));
    }
    // A byte that is no UTF-8 has length 0 but must still be passed, or the loop would not end.
    at += std::max<std::size_t>(length, 1);
    plainFrom = at;
  }
  out.append(utf8.data() + plainFrom, utf8.size() - plainFrom);
  out.push_back('"');
}

void AppendNumber(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

/*
 * Decodes UTF-8 by hand and filters it in layers. Utf8CharacterAt checks that the bytes form a
 * valid character, PrintableUtf8Length refuses controls and separators, and TerminalUtf8Length
 * also refuses hiding format characters. All three return 0 for ASCII as well, so callers deal
 * with bytes below 0x80 first. NameAsUnicode uses the decoder alone to turn a name into reversible
 * text.
 */
#include "text/utf8.h"

#include <algorithm>

std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, unsigned& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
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
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3FU);
  }
  // The lead byte does not settle these: E0 80 AF decodes to 0x2F and F4 90 80 80 to 0x110000, and
  // both are refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

std::size_t PrintableUtf8Length(std::string_view text, std::size_t at) {
  unsigned code = 0;
  const std::size_t length = Utf8CharacterAt(text, at, code);
  const bool c1 = code >= 0x80 && code <= 0x9F;
  const bool separator = code == 0x2028 || code == 0x2029;
  return length == 0 || c1 || separator ? 0 : length;
}

bool IsHidingFormatCharacter(unsigned code) {
  struct Range {
    unsigned First, Last;
  };
  static constexpr Range kHiding[] = {
      {0x00AD, 0x00AD},  // soft hyphen
      {0x061C, 0x061C},  // Arabic letter mark
      {0x180E, 0x180E},  // Mongolian vowel separator
      {0x200B, 0x200F},  // zero-width space, non-joiner, joiner; left-to-right, right-to-left marks
      {0x202A, 0x202E},  // embeddings, pop, overrides
      {0x2060, 0x2064},  // word joiner, invisible operators
      {0x2066, 0x206F},  // isolates; the deprecated shaping and swapping controls
      {0xFEFF, 0xFEFF},  // zero-width no-break space (byte-order mark)
      {0xFFF9, 0xFFFB},  // interlinear annotation
      {0xE0001, 0xE0001},  // language tag
      {0xE0020, 0xE007F},  // tag characters
  };
  for (const Range& range : kHiding) {
    if (code >= range.First && code <= range.Last) return true;
  }
  return false;
}

std::size_t TerminalUtf8Length(std::string_view text, std::size_t at) {
  unsigned code = 0;
  const std::size_t length = PrintableUtf8Length(text, at);
  // Decoded a second time because PrintableUtf8Length does not hand out the code point.
  if (length == 0 || Utf8CharacterAt(text, at, code) == 0) return 0;
  return IsHidingFormatCharacter(code) ? 0 : length;
}

namespace {

constexpr unsigned kFirstByteCharacter = 0xEF80;
constexpr unsigned kLastByteCharacter = 0xEFFF;

void AppendUtf8(std::string& out, unsigned code) {
  // The three-byte form, right for U+0800 to U+FFFF; the codes passed here lie between U+EF80 and
  // U+EFFF.
  out.push_back(static_cast<char>(0xE0 | (code >> 12)));
  out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

}  // namespace

std::string NameAsUnicode(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<unsigned char>(name[at]);
    // Stays 0 for ASCII, which is below the range tested next and so is copied unchanged.
    unsigned code = 0;
    const std::size_t length = lead < 0x80 ? 1 : Utf8CharacterAt(name, at, code);
    if (length > 0 && (code < kFirstByteCharacter || code > kLastByteCharacter)) {
      text.append(name.substr(at, length));
      at += length;
      continue;
    }
    // A byte that is no UTF-8, or one of a character that stands for bytes: itself a byte.
    for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
      // The bytes that get here are 0x80 or more, so the sum stays in the range. U+EF80 itself, EE
      // BE 80, becomes U+EFEE, U+EFBE, U+EF80.
      AppendUtf8(text, 0xEF00U + static_cast<unsigned char>(name[at + i]));
    }
    at += std::max<std::size_t>(length, 1);
  }
  return text;
}

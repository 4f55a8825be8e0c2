#include "text/utf8.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_text.h"

namespace {

// A file's name keeps every byte in the data: UTF-8 as it is, any other byte (and the bytes of
// the characters that stand for bytes) as U+EF00 + the byte; read back by that rule, every
// name gives its own bytes, so two names never share a value.
std::string BytesOfName(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    unsigned code = 0;
    const std::size_t length =
        static_cast<unsigned char>(text[at]) < 0x80 ? 1 : Utf8CharacterAt(text, at, code);
    if (length == 3 && code >= 0xEF80 && code <= 0xEFFF) {
      bytes.push_back(static_cast<char>(code - 0xEF00));
    } else {
      bytes.append(text.substr(at, length));
    }
    at += length;
  }
  return bytes;
}

TEST(NameText, EveryByteOfANameIsKeptAndNoTwoNamesMeet) {
  EXPECT_EQ(NameAsUnicode("/data/Отчёты/site 4.txt"), "/data/Отчёты/site 4.txt");
  EXPECT_EQ(NameAsUnicode("x\xff.txt"), "x\xEE\xBF\xBF.txt") << "U+EFFF";
  EXPECT_EQ(NameAsUnicode("x\xfe.txt"), "x\xEE\xBF\xBE.txt");
  EXPECT_EQ(NameAsUnicode("x\xEE\xBF\xBF.txt"), "x\xEE\xBF\xAE\xEE\xBE\xBF\xEE\xBE\xBF.txt")
      << "a name holding U+EFFF itself is its three bytes, told from the byte 0xFF";
  const std::vector<std::string> names = {
      "x\xff.txt",     "x\xfe.txt",   "x\xEE\xBF\xBF.txt", "x\xC3\xBF.txt",
      "\xED\xA0\x80w", "cut\xE2\x82", "\x1b[31m",          std::string("nul\0in", 6)};
  std::set<std::string> seen;
  for (const std::string& name : names) {
    const std::string text = NameAsUnicode(name);
    EXPECT_EQ(BytesOfName(text), name);
    EXPECT_TRUE(seen.insert(text).second) << "two names, one text: " << name;
    std::string json;
    AppendJsonText(json, text);
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), text) << "valid JSON, all kept";
  }
}

// Each character Unicode lists as a format character that moves or hides text is one a
// terminal must not be given; none that prints is among them.
TEST(QuotedName, FormatCharactersThatReorderOrHideTextAndNoOthers) {
  for (const unsigned code :
       {0x061Cu, 0x200Bu, 0x200Cu, 0x200Du, 0x200Eu, 0x200Fu, 0x202Au, 0x202Bu,  0x202Cu,
        0x202Du, 0x202Eu, 0x2060u, 0x2061u, 0x2062u, 0x2063u, 0x2064u, 0x2066u,  0x2067u,
        0x2068u, 0x2069u, 0xFEFFu, 0xFFF9u, 0xFFFAu, 0xFFFBu, 0x00ADu, 0xE0001u, 0xE007Fu}) {
    EXPECT_TRUE(IsHidingFormatCharacter(code)) << std::hex << code;
  }
  for (const unsigned code :
       {0x20u, 0xE9u, 0x200Au, 0x2010u, 0x2065u, 0x2070u, 0xFEFEu, 0xFFFCu, 0x4E2Du, 0x1F600u}) {
    EXPECT_FALSE(IsHidingFormatCharacter(code)) << std::hex << code;
  }
}

}  // namespace

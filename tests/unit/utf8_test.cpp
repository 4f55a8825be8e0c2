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

}  // namespace

#include "text/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "text/byte_text.h"

namespace {

// Every byte keeps its value; controls, C1 controls included, travel escaped.
TEST(JsonText, BytesAreCodePointsWithTheControlsEscaped) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::string json;
  AppendJsonBytes(json, all);
  const std::string decoded = nlohmann::json::parse(json).get<std::string>();
  EXPECT_EQ(TextAsBytes(decoded), all);
  for (const unsigned char byte : json) {
    EXPECT_FALSE(byte < 0x20) << "a raw control in the JSON text";
  }
  EXPECT_EQ(json.find("\xC2\x9B"), std::string::npos) << "U+009B raw";
  EXPECT_NE(json.find("\\u009b"), std::string::npos);
  EXPECT_NE(json.find("\\u001b"), std::string::npos);
}

// UTF-8 text (a message, a device's name) keeps its characters but the controls, C1 ones too;
// a byte that is no UTF-8 cannot travel in JSON and stands as U+FFFD.
TEST(JsonText, TextKeepsUtf8AndEscapesControlsAndStrayBytes) {
  const auto text = [](std::string_view utf8) {
    std::string json;
    AppendJsonText(json, utf8);
    return json;
  };
  EXPECT_EQ(text("a\xC2\x9B\xC3\xA9"), "\"a\\u009b\xC3\xA9\"");
  EXPECT_EQ(text("FT\xE9R"), "\"FT\\ufffdR\"") << "Latin-1 from a device";
  EXPECT_EQ(text("\xE2\x82"), "\"\\ufffd\\ufffd\"") << "a character cut short";
  EXPECT_EQ(text("\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\"") << "a surrogate";
  EXPECT_EQ(text("\x1B[31m"), "\"\\u001b[31m\"");
  EXPECT_EQ(nlohmann::json::parse(text("Данные \xFF")).get<std::string>(), "Данные \xEF\xBF\xBD");
}

}  // namespace

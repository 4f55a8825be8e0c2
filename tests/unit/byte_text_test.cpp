/*
 * Checks that each byte becomes the character of the same number in UTF-8, E9 giving C3 A9, and
 * that the way back restores it.
 */
#include "text/byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ByteText, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string text = BytesAsText(all);
  EXPECT_EQ(TextAsBytes(text), all);
  EXPECT_EQ(BytesAsText("\xE9"), "\xC3\xA9");
  EXPECT_FALSE(TextAsBytes("\xE2\x82\xAC").has_value()) << "U+20AC is no byte";
  EXPECT_EQ(HexOf("\x2E\xFF"), "2EFF");
}

}  // namespace

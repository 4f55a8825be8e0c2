/*
 * Checks that arbitrary report bytes, and UTF-8 text, turn into HTML text in which markup
 * characters and control bytes are written out visibly.
 */
#include "text/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlText, ReportBytesBecomeVisibleTextOnly) {
  struct Case {
    std::string Bytes;
    std::string Html;
  };
  // A backslash is doubled so that the typed text \x1B stays distinct from the byte 0x1B, which is
  // shown that way.
  for (const Case& c : {Case{"<script>", "&lt;script&gt;"}, Case{"a\"b'c", "a&quot;b&#39;c"},
                        Case{"&amp;", "&amp;amp;"}, Case{std::string("\0", 1), "\\x00"},
                        Case{"\x1b", "\\x1B"}, Case{"\xe9", "\\xE9"}, Case{"\x7f", "\\x7F"},
                        Case{"\\x1B", "\\\\x1B"}, Case{"javascript:", "javascript:"}}) {
    std::string out;
    AppendHtmlBytes(out, c.Bytes);
    EXPECT_EQ(out, c.Html) << c.Bytes;
  }
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::string out;
  AppendHtmlBytes(out, all);
  for (const unsigned char c : out) {
    EXPECT_TRUE(c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '"' && c != '\'') << int{c};
  }
  std::string name;
  // C2 9B is valid UTF-8, but for the control U+009B, so its bytes are shown one by one.
  AppendHtmlText(name, "Отчёт <1>\x1b\xc2\x9b.txt");
  EXPECT_EQ(name, "Отчёт &lt;1&gt;\\x1B\\xC2\\x9B.txt") << "UTF-8 kept, controls shown";
}

}  // namespace

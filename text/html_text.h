// Text for the HTML view, one escaping function per context. A report's bytes are outside
// input: they go into element text only, never into script, style, a URL or an attribute,
// and every byte that is not printable ASCII is shown as what it is (\x1B, \xE9), so that
// nothing a logger sends can add markup, run script, move the layout or pass for other text.
#pragma once

#include <string>
#include <string_view>

// Element text of a report's bytes: printable ASCII as it is (& < > " ' as entities, a
// backslash doubled), every other byte as \xNN.
void AppendHtmlBytes(std::string& out, std::string_view bytes);
// Element text of UTF-8 text (a file name, the program's own words): printable characters as
// they are, & < > " ' as entities, controls and bytes that are no UTF-8 as \xNN.
void AppendHtmlText(std::string& out, std::string_view utf8);
// Element text of UTF-8 text from outside that names something to a person (a site of a sites
// file, a device, a device server's words): as AppendHtmlText, and every format character that
// reorders or hides text (IsHidingFormatCharacter, text/utf8.h: U+202E, a zero-width space) as
// its bytes too, so that no name passes for another or turns the text after it around.
void AppendHtmlUnhiddenText(std::string& out, std::string_view utf8);
// An attribute value (inside double quotes) of the program's own text.
void AppendHtmlAttribute(std::string& out, std::string_view utf8);

// The same, as strings of their own.
std::string HtmlBytes(std::string_view bytes);
std::string HtmlText(std::string_view utf8);
std::string HtmlUnhiddenText(std::string_view utf8);
std::string HtmlAttribute(std::string_view utf8);

// A plain reading of the view's HTML for tests and the fuzz target: the elements it holds, by
// name, with the text of style and script elements passed over (they are raw text).
#pragma once

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace html {

struct Element {
  std::string Name;        // lower case; "/tr" for an end tag, "!doctype" for the doctype
  std::string Attributes;  // as written
};

// Calls `visit` for every tag. Returns false when a tag is not closed by '>'.
template <typename Visit>
bool ForEachTag(std::string_view page, Visit visit) {
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string_view::npos) {
    const std::size_t end = page.find('>', at);
    if (end == std::string_view::npos) return false;
    std::string_view inside = page.substr(at + 1, end - at - 1);
    std::size_t nameEnd = !inside.empty() && inside[0] == '/' ? 1 : 0;
    while (nameEnd < inside.size() && !std::isspace(static_cast<unsigned char>(inside[nameEnd])) &&
           inside[nameEnd] != '/') {
      ++nameEnd;
    }
    Element element;
    for (std::size_t i = 0; i < nameEnd; ++i) {
      element.Name.push_back(
          static_cast<char>(std::tolower(static_cast<unsigned char>(inside[i]))));
    }
    element.Attributes = std::string(inside.substr(nameEnd));
    visit(element);
    at = end + 1;
    // Raw text: skip to the end tag.
    if (element.Name == "style" || element.Name == "script") {
      const std::string close = "</" + element.Name;
      const std::size_t closing = page.find(close, at);
      if (closing == std::string_view::npos) return false;
      at = closing;
    }
  }
  return true;
}

// How many of each element (start tags) the page holds.
inline std::map<std::string, std::size_t> ElementCounts(std::string_view page) {
  std::map<std::string, std::size_t> counts;
  ForEachTag(page, [&](const Element& element) {
    if (!element.Name.empty() && element.Name[0] != '/') ++counts[element.Name];
  });
  return counts;
}

// The elements the view is made of: any other in a page came from somewhere else.
inline const std::set<std::string>& ViewElements() {
  static const std::set<std::string> own = {
      "!doctype", "html",     "head",       "meta",    "title",   "style",  "body",   "header",
      "h1",       "h2",       "h3",         "nav",     "ul",      "li",     "a",      "main",
      "section",  "dl",       "dt",         "dd",      "p",       "strong", "table",  "caption",
      "thead",    "tbody",    "tr",         "th",      "td",      "span",   "div",    "label",
      "input",    "fieldset", "legend",     "figure",  "svg",     "text",   "path",   "rect",
      "defs",     "pattern",  "figcaption", "details", "summary", "pre",    "script", "button",
      "select",   "option"};
  return own;
}

// The page from the element with this id, up to the end of the page.
inline std::string_view FromId(std::string_view page, const std::string& id) {
  const std::size_t at = page.find("id=\"" + id + "\"");
  return at == std::string_view::npos ? std::string_view() : page.substr(at);
}

}  // namespace html

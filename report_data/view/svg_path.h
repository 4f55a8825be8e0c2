// The pictures' SVG in small pieces: a path's data built a command at a time, and the few
// elements the pictures use, all in whole numbers of the picture's own units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class SvgPath {
 public:
  SvgPath& MoveTo(std::int64_t x, std::int64_t y) { return Command('M', x, y); }
  SvgPath& LineTo(std::int64_t x, std::int64_t y) { return Command('L', x, y); }
  SvgPath& Line(std::int64_t dx, std::int64_t dy) { return Command('l', dx, dy); }
  SvgPath& Horizontal(std::int64_t dx) { return Command('h', dx); }
  SvgPath& Vertical(std::int64_t dy) { return Command('v', dy); }
  SvgPath& Close() {
    Data.push_back('z');
    return *this;
  }
  // A rectangle drawn clockwise from its top left corner.
  SvgPath& Rectangle(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return MoveTo(x, y).Horizontal(width).Vertical(height).Horizontal(-width).Close();
  }

  bool Empty() const { return Data.empty(); }
  const std::string& Text() const { return Data; }
  // The path element on a line of its own, or nothing when the path is empty.
  std::string Element(std::string_view cssClass, std::string_view extra = {}) const {
    return Data.empty() ? std::string() : Tag(cssClass, extra) + "\n";
  }
  // The path element alone.
  std::string Tag(std::string_view cssClass, std::string_view extra = {}) const;

 private:
  SvgPath& Command(char command, std::int64_t a) {
    Data.push_back(command);
    Data += std::to_string(a);
    return *this;
  }
  SvgPath& Command(char command, std::int64_t a, std::int64_t b) {
    Command(command, a);
    Data.push_back(' ');
    Data += std::to_string(b);
    return *this;
  }

  std::string Data;
};

inline std::string SvgPath::Tag(std::string_view cssClass, std::string_view extra) const {
  std::string element = "<path class=\"";
  element += cssClass;
  element += "\"";
  element += extra;
  element += " d=\"" + Data + "\"/>";
  return element;
}

// <text x=".." y=".." text-anchor=".."> of text already escaped; no anchor when empty.
inline std::string SvgText(std::int64_t x, std::int64_t y, std::string_view escaped,
                           std::string_view anchor = {}) {
  std::string element = "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"";
  if (!anchor.empty()) {
    element += " text-anchor=\"";
    element += anchor;
    element += "\"";
  }
  element += ">";
  element += escaped;
  element += "</text>";
  return element;
}

// <rect class=".." x=".." y=".." width=".." height=".."/>.
inline std::string SvgRect(std::string_view cssClass, std::int64_t x, std::int64_t y,
                           std::int64_t width, std::int64_t height) {
  std::string element = "<rect class=\"";
  element += cssClass;
  element += "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>";
  return element;
}

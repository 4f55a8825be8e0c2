/*
 * Cuts text to the terminal's width and wraps it in the codes that redraw a line.
 */
#include "app/terminal_line.h"

#include <cstddef>

namespace {

bool ContinuesACharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string CutToTerminalWidth(std::string_view text, int columns) {
  if (columns <= 0) return std::string(text);
  int shown = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (ContinuesACharacter(text[at])) continue;
    // At 5 columns "abcdef" gives "abcd": the fifth character is reached at index 4 and left out.
    if (++shown >= columns) return std::string(text.substr(0, at));
  }
  return std::string(text);
}

std::string RedrawnTerminalLine(std::string_view text, int columns) {
  std::string line = CutToTerminalWidth(text, columns);
  return "\r" + line + "\x1b[K";
}

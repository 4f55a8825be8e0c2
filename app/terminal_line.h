// One line of a terminal redrawn in place, as quorvane-cli's progress lines are: back to the
// line's beginning, the new text, what is left of the old line erased. The text is cut to the
// terminal's width: a line that wrapped would leave its first part behind at every redraw.
#pragma once

#include <string>
#include <string_view>

// Back to the beginning of the line, and the line erased: what goes before a line of its own
// where a line was drawn, or before the text of a line drawn afresh.
inline constexpr char kClearTerminalLine[] = "\r\x1b[K";

// `text` as much of it as a terminal `columns` wide shows with its last column left free (for
// terminals that wrap as soon as it is written); all of it for 0 (a width not known). Counted
// in characters: bytes that begin no UTF-8 character are not counted, so that a character is
// never cut.
std::string CutToTerminalWidth(std::string_view text, int columns);

// The line drawn over the one before, erased after the new text rather than before it, so that
// what stays the same does not flicker.
std::string RedrawnTerminalLine(std::string_view text, int columns);

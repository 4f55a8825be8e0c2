// File and device names in messages. A name comes from the user or the file system and may
// hold anything; a message goes to a terminal. A plain name is shown as it is; any other is
// quoted as coreutils quotes names (its shell-escape style): in single quotes, with control
// characters and bytes that are no UTF-8 as $'...' escapes, so that
// 'a'$'\033''[31mb'$'\n''c.txt' can neither move the cursor nor be mistaken for another name.
// Format characters that reorder or hide text (U+202E, U+200B) are escaped as controls are.
#pragma once

#include <string>
#include <string_view>

std::string QuotedName(std::string_view name);

// The longest name or line of a file a message shows whole; a longer one (a site's name of
// 100 MB) is shown cut.
inline constexpr std::size_t kLongestShownText = 256;
// The longest path a message shows whole (PATH_MAX on Linux).
inline constexpr std::size_t kLongestShownPath = 4096;

// QuotedName of the name's first `most` bytes (cut at a character's start) and "..." after the
// quotes when the rest was left out: 'North pump 1 ...'...
std::string QuotedNameCut(std::string_view name, std::size_t most = kLongestShownText);

// A text from outside (a reason, a device's words) as one line of a message: for a terminal as
// AppendForTerminal has it, line ends as spaces, cut after `most` bytes with "..." after it.
std::string TextCut(std::string_view text, std::size_t most = kLongestShownText);

// Text for a terminal (a CSV or summary printed there): printable characters as they are, a
// line end (LF, or CR LF) as it is, and every control character, C1 control and byte that is no
// UTF-8 as the same $'\033' escape a quoted name shows, so that nothing moves the cursor,
// sets a title or clears the screen. `text` must end at a character's end.
void AppendForTerminal(std::string& out, std::string_view text);
// How many bytes at the end of `text` may begin a character or CR LF that the next piece ends.
std::size_t UnfinishedTail(std::string_view text);

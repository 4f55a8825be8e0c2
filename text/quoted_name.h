// File and device names in messages. A name comes from the user or the file system and may
// hold anything; a message goes to a terminal. A plain name is shown as it is; any other is
// quoted as coreutils quotes names (its shell-escape style): in single quotes, with control
// characters and bytes that are no UTF-8 as $'...' escapes, so that
// 'a'$'\033''[31mb'$'\n''c.txt' can neither move the cursor nor be mistaken for another name.
#pragma once

#include <string>
#include <string_view>

std::string QuotedName(std::string_view name);

// Text for a terminal (a CSV or summary printed there): printable characters as they are, a
// line end (LF, or CR LF) as it is, and every control character, C1 control and byte that is no
// UTF-8 as the same $'\033' escape a quoted name shows, so that nothing moves the cursor,
// sets a title or clears the screen. `text` must end at a character's end.
void AppendForTerminal(std::string& out, std::string_view text);
// How many bytes at the end of `text` may begin a character or CR LF that the next piece ends.
std::size_t UnfinishedTail(std::string_view text);

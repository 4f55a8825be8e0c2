// File and device names in messages. A name comes from the user or the file system and may
// hold anything; a message goes to a terminal. A plain name is shown as it is; any other is
// quoted as coreutils quotes names (its shell-escape style): in single quotes, with control
// characters and bytes that are no UTF-8 as $'...' escapes, so that
// 'a'$'\033''[31mb'$'\n''c.txt' can neither move the cursor nor be mistaken for another name.
#pragma once

#include <string>
#include <string_view>

std::string QuotedName(std::string_view name);

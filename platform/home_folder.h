// The user's home folder on POSIX, for the folders the XDG rules put below it.
#pragma once

#include <string>

// $HOME, else the password database's home when that folder exists, as the XDG rules and
// most tools have it; empty when there is none (a system user's "home" such as /nonexistent
// does not count).
std::string HomeFolder();

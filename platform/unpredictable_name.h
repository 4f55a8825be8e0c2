// Names for the files the program makes beside the one it replaces: hidden, and unpredictable,
// so that nobody can plant something at the name before the file is made.
#pragma once

#include <string>

// "." and `name` (cut to leave room) and 16 random hexadecimal digits and ".partial".
std::string HiddenNameBeside(const std::string& name);

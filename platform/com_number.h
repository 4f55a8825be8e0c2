// COM port numbers as people and names write them.
#pragma once

#include <optional>
#include <string_view>

inline constexpr int kHighestComNumber = 255;

// A COM number written in decimal digits only (no sign, no blanks), 0 to 255.
std::optional<int> ParseComNumber(std::string_view digits);

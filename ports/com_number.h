// COM port numbers as people and names write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int kHighestComNumber = 255;

// A COM number written in decimal digits only (no sign, no blanks), 0 to 255.
std::optional<int> ParseComNumber(std::string_view digits);
// The number in "COM<n>:" or "\\.\COM<n>" (any case), or nothing for any other name.
std::optional<int> ComNumberOfName(const std::string& name);

// COM numbers given to the addresses of device servers (quorvane-cli --map N ADDRESS): on
// POSIX a link in the ports folder whose target is the address, on Windows a file of the
// program's own holding it (%LOCALAPPDATA%\Quorvane\ports\address-of-com<n>),
// used for the numbers mapped only. The address COM `number` stands for, or nothing.
std::optional<std::string> AddressOfComNumber(int number);

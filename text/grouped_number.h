// Numbers for people, the same on every system (no locale).
#pragma once

#include <cstdint>
#include <string>

// "12,345".
std::string GroupedNumber(std::uint64_t value);

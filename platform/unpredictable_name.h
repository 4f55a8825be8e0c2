// Names for the files the program makes beside the one it replaces: hidden, and unpredictable,
// so that nobody can plant something at the name before the file is made.
#pragma once

#include <optional>
#include <string>

// "." and `name` (cut to leave room) and 16 random hexadecimal digits and ".partial".
std::string HiddenNameBeside(const std::string& name);
// The cut `name` that HiddenNameBeside gave `entry`, if it is such a name ("." NAME "."
// 16 lower-case hexadecimal digits ".partial"); nothing for any other name.
std::optional<std::string> NameHiddenIn(const std::string& entry);
// The part of `name` that HiddenNameBeside keeps.
std::string KeptPartOf(const std::string& name);

// How old a file that a replacement left behind must be before it counts as a leftover: a
// page or a document is written in seconds, and a writer at work keeps changing its file.
inline constexpr long long kLeftOverAgeSeconds = 3600;

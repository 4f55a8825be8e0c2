// Files named by the user: whether two names are one file. Names are UTF-8.
#pragma once

#include <filesystem>
#include <string>

// Paths are UTF-8 inside the program; the file system's own form of one (wide on Windows),
// and back.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8OfPath(const std::filesystem::path& path);

// True when `a` and `b` name the same file: the same file on disk (device and inode, through
// links and hard links) when both exist, the same place (the canonical path) when neither does.
bool SameFile(const std::string& a, const std::string& b);

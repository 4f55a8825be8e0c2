// Files the program writes, named by the user: whether two names are one file, and whether a
// file can be written at a name before any work is done for it. Names are UTF-8.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// Paths are UTF-8 inside the program; the file system's own form of one (wide on Windows),
// and back.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8OfPath(const std::filesystem::path& path);

// A new file at `path` (emptied if it exists), binary, or nullptr with errno set.
std::FILE* OpenFileForWriting(const std::filesystem::path& path);

// True when `a` and `b` name the same file: the same file on disk (device and inode, through
// links and hard links) when both exist, the same place (the canonical path) when neither does.
bool SameFile(const std::string& a, const std::string& b);

// Whether a file can be created or replaced at `path`: the name is no folder, and its folder
// exists and takes a new file (tried with a file of its own, removed again). False with the
// reason when not.
bool CanWriteFileAt(const std::string& path, std::string& reason);

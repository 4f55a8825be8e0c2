// Files named by the user: whether two names are one file. Names are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Paths are UTF-8 inside the program; the file system's own form of one (wide on Windows),
// and back.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8OfPath(const std::filesystem::path& path);

// True when `a` and `b` name the same file: the same file on disk (device and inode, through
// links and hard links) when both exist, the same place (the canonical path) when neither does.
bool SameFile(const std::string& a, const std::string& b);

// Which file a name leads to: one identity for every name of a file (links, hard links).
struct FileId {
  std::uint64_t Device = 0;
  std::uint64_t Number = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
// The regular file `path` leads to (links followed), or nothing when there is none.
std::optional<FileId> IdentityOf(const std::string& path);
// The regular file behind standard input, or nothing (a pipe, a terminal, none at all).
std::optional<FileId> IdentityOfStandardInput();

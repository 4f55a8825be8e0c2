// The memory image: the logger's memory as far as the two hex dumps rebuilt it.
#pragma once

#include <cstddef>

inline constexpr std::size_t kMemoryImageBytes = 16384;

using MemoryImageBytes = unsigned char[kMemoryImageBytes];

// The addresses a line stored values at: `Count` of them from `First`.
struct StoredRun {
  std::size_t First = 0;
  std::size_t Count = 0;
};

// Stores the sixteen values of one hex-dump line ("AAAA vv vv ...") at its address. 1 when the
// line was a dump line, 0 when it was not (the values before the point where it stopped
// being one stay stored). `stored`, when given, says where values went.
int LoadHexDumpLine(MemoryImageBytes& image, const char* line, StoredRun* stored = nullptr);

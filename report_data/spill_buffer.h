// Text kept in memory up to a limit and in a temporary file beyond it: what a writer must hold
// back until later in its output (a block's unplaced lines, which its JSON lists last).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "report_data/text_output.h"

class SpillBuffer {
 public:
  SpillBuffer() = default;
  ~SpillBuffer() { Clear(); }
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  void Append(std::string_view text);
  // Writes everything held to `out`, in order.
  void WriteTo(TextOutput& out);
  void Clear();

 private:
  static constexpr std::size_t kInMemory = 1024 * 1024;
  std::string Memory;
  std::FILE* Spill = nullptr;
};

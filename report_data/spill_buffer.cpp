#include "report_data/spill_buffer.h"

void SpillBuffer::Append(std::string_view text) {
  Memory.append(text);
  if (Memory.size() < kInMemory) return;
  if (Spill == nullptr) Spill = std::tmpfile();
  if (Spill == nullptr) return;
  // What the file took is in the file; the rest stays here, after it.
  Memory.erase(0, std::fwrite(Memory.data(), 1, Memory.size(), Spill));
}

void SpillBuffer::WriteTo(TextOutput& out) {
  if (Spill != nullptr) {
    std::rewind(Spill);
    char piece[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, Spill)) > 0) out.Write({piece, got});
  }
  out.Write(Memory);
}

void SpillBuffer::Clear() {
  Memory.clear();
  if (Spill != nullptr) std::fclose(Spill);
  Spill = nullptr;
}

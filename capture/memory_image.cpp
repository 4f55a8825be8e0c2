// The memory image, rebuilt from the hex-dump lines of the two memory stages.
#include "capture/memory_image.h"

#include <cstdint>

#include "capture/hex_scan.h"

namespace {
constexpr std::uint16_t kFirstAddressOutside = 0x4000;
constexpr int kValuesPerLine = 16;
}  // namespace

// A dump line is an address and sixteen values; whatever else a line holds is tolerated.
// Values of a line that stops early stay stored, and values that would fall past the end of
// the image (an address above 0x3FF0) are dropped.
int LoadHexDumpLine(MemoryImageBytes& image, const char* line, StoredRun* stored) {
  StoredRun ignored;
  StoredRun& run = stored != nullptr ? *stored : ignored;
  run = {};
  if (!IsHexDigit(line[0])) return 0;
  const char* cursor = line;
  std::uint16_t address = 0;
  if (!ParseHexNumber(cursor, address) || address >= kFirstAddressOutside) return 0;
  run.First = address;
  for (int k = 0; k < kValuesPerLine; ++k) {
    std::uint16_t value = 0;
    if (!ParseHexNumber(cursor, value)) return 0;
    const std::size_t target = static_cast<std::size_t>(address) + static_cast<std::size_t>(k);
    if (target >= kMemoryImageBytes) continue;
    image[target] = static_cast<unsigned char>(value & 0xFF);
    ++run.Count;
  }
  return 1;
}

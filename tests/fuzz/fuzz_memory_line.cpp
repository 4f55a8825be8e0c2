// Fuzzes the reading of hex-dump lines: any line, as the reply reader can deliver it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "capture/hex_scan.h"
#include "capture/memory_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryImageBytes image;
  // A reply line holds no NUL, CR or LF and at most 499 characters; the scanner must also
  // cope with anything else that is NUL-terminated.
  std::string line(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 499));
  line = line.c_str();
  const std::string before = line;
  const int result = LoadHexDumpLine(image, line.c_str());
  if (result != 0 && result != 1) __builtin_trap();
  if (line != before) __builtin_trap();

  const char* cursor = line.c_str();
  const char* const end = cursor + line.size();
  std::uint16_t value = 0;
  while (ParseHexNumber(cursor, value) != 0) {
    if (cursor > end) __builtin_trap();
  }
  if (cursor != end || value != 0) __builtin_trap();
  return 0;
}

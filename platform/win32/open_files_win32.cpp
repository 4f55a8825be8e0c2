/*
 * Raises the C runtime's limit on open streams to the wanted count, capped at kMostStreams, and
 * returns an empty string on success or a text saying which limit holds.
 */
#include <stdio.h>

#include <algorithm>

#include "platform/open_files.h"

namespace {
// The most streams the C runtime can hold at once.
constexpr std::size_t kMostStreams = 8192;
}  // namespace

std::string RaiseOpenFileLimit(std::size_t wanted) {
  const int now = _getmaxstdio();
  if (now >= 0 && static_cast<std::size_t>(now) >= wanted) return {};
  const int raised = static_cast<int>(std::min(wanted, kMostStreams));
  if (_setmaxstdio(raised) == -1) {
    return "the C runtime stays at " + std::to_string(now) + " open files";
  }
  // Wanting 10000 still raises the limit to 8192 before this reports the shortfall.
  if (wanted > kMostStreams) {
    return "the C runtime allows " + std::to_string(kMostStreams) + " open files";
  }
  return {};
}

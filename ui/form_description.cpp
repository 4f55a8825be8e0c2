/*
 * Cuts a dialog filter at its bars and pairs up the pieces.
 */
#include "ui/form_description.h"

std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  std::vector<std::pair<std::string, std::string>> pairs;
  // A piece without a partner is dropped: "a|b|c" gives only (a, b).
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

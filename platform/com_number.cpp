#include "platform/com_number.h"

std::optional<int> ParseComNumber(std::string_view digits) {
  // Three digits at most: leading zeros are allowed, overflow never reaches the check.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > kHighestComNumber) return std::nullopt;
  return number;
}

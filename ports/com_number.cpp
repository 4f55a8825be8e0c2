/*
 * Reads a COM number out of bare digits or out of a port's name; ComNumberOfName strips the name's
 * fixed parts and leaves the digits and their range to ParseComNumber.
 */
#include "ports/com_number.h"

#include <cctype>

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

namespace {

// The size check comes first, as the three characters are then read by index.
bool StartsWithComIgnoringCase(const std::string& text, std::size_t at) {
  if (text.size() < at + 3) return false;
  return std::toupper(static_cast<unsigned char>(text[at])) == 'C' &&
         std::toupper(static_cast<unsigned char>(text[at + 1])) == 'O' &&
         std::toupper(static_cast<unsigned char>(text[at + 2])) == 'M';
}

}  // namespace

std::optional<int> ComNumberOfName(const std::string& name) {
  static const std::string kDevicePrefix = "\\\\.\\";
  // The device prefix is 4 characters and "COM" 3 more, so the digits start at 7.
  if (name.rfind(kDevicePrefix, 0) == 0 && StartsWithComIgnoringCase(name, 4)) {
    return ParseComNumber(std::string_view(name).substr(7));
  }
  // "COM3:" has 5 characters, and 5 - 4 leaves the one digit; "COM:" is too short, and "COM3"
  // without its colon is no match.
  if (StartsWithComIgnoringCase(name, 0) && name.size() > 4 && name.back() == ':') {
    return ParseComNumber(std::string_view(name).substr(3, name.size() - 4));
  }
  return std::nullopt;
}

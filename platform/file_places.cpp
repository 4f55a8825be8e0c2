#include "platform/file_places.h"

#include <cwctype>
#include <system_error>

namespace fs = std::filesystem;

std::filesystem::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// Windows names are not case-sensitive.
fs::path::string_type Comparable(const fs::path& path) {
  fs::path::string_type text = path.lexically_normal().native();
#ifdef _WIN32
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
#endif
  return text;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const fs::path first = PathFromUtf8(a);
  const fs::path second = PathFromUtf8(b);
  std::error_code error;
  const bool firstExists = fs::exists(first, error);
  const bool secondExists = fs::exists(second, error);
  if (firstExists && secondExists) return fs::equivalent(first, second, error);
  if (firstExists != secondExists) return false;
  const fs::path firstPlace = fs::weakly_canonical(fs::absolute(first, error), error);
  const fs::path secondPlace = fs::weakly_canonical(fs::absolute(second, error), error);
  return Comparable(firstPlace) == Comparable(secondPlace);
}

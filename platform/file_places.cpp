#include "platform/file_places.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::filesystem::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::FILE* OpenFileForWriting(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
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

bool CanWriteFileAt(const std::string& path, std::string& reason) {
  const fs::path target = PathFromUtf8(path);
  std::error_code error;
  if (target.empty() || fs::is_directory(target, error)) {
    reason = "a folder, not a file";
    return false;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, error)) {
    reason = "its folder does not exist";
    return false;
  }
  // The only sure test of a folder's rights on every system: make a file there.
  fs::path probe = folder / ".quorvane-write-test";
  probe += std::to_string(reinterpret_cast<std::uintptr_t>(&probe) & 0xFFFF);
  errno = 0;
  {
    std::ofstream test(probe, std::ios::binary | std::ios::trunc);
    if (!test) {
      reason = std::strerror(errno != 0 ? errno : EACCES);
      return false;
    }
  }
  fs::remove(probe, error);
  return true;
}

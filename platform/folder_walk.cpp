// What the walks of both systems share: what a name is, and whether one path lies in another.
#include "platform/folder_walk.h"

#include <filesystem>
#include <system_error>

#include "platform/file_places.h"

namespace fs = std::filesystem;

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(PathFromUtf8(path), error);
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(PathFromUtf8(path), error);
}

bool LiesWithin(const std::string& inner, const std::string& outer) {
  std::error_code error;
  const fs::path in = fs::weakly_canonical(fs::absolute(PathFromUtf8(inner), error), error);
  const fs::path out = fs::weakly_canonical(fs::absolute(PathFromUtf8(outer), error), error);
  if (error) return false;
  auto a = in.begin();
  for (auto b = out.begin(); b != out.end(); ++b, ++a) {
    if (b->empty()) continue;  // a trailing separator
    if (a == in.end() || *a != *b) return false;
  }
  return true;
}

// The report's open on Windows: appending, and writing a new file only where nothing exists,
// so an existing report is never emptied.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/report_open.h"

namespace {

bool NothingExistsAt(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

std::FILE* OpenReportForAppending(const std::string& path, std::string& reason) {
  errno = 0;
  std::FILE* stream = std::fopen(path.c_str(), "ab");
  if (stream == nullptr && NothingExistsAt(path)) stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) reason = std::strerror(errno != 0 ? errno : EACCES);
  return stream;
}

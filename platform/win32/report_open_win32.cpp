// The report's open on Windows: appending, and writing a new file only where nothing exists,
// so an existing report is never emptied. The path is UTF-8, opened through the wide API.
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/report_open.h"
#include "platform/win32_wide_text.h"

namespace {

bool NothingExistsAt(const std::wstring& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(std::filesystem::path(path), error);
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

std::FILE* OpenReportForAppending(const std::string& path, std::string& reason) {
  const std::wstring wide = WideFromUtf8(path);
  errno = 0;
  std::FILE* stream = _wfopen(wide.c_str(), L"ab");
  if (stream == nullptr && NothingExistsAt(wide)) stream = _wfopen(wide.c_str(), L"wb");
  if (stream == nullptr) reason = std::strerror(errno != 0 ? errno : EACCES);
  return stream;
}

bool ReportFileSize(std::FILE* stream, std::uint64_t& size) {
  struct _stat64 info {};
  if (stream == nullptr || _fstat64(_fileno(stream), &info) != 0 ||
      (info.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool TruncateReport(std::FILE* stream, std::uint64_t size) {
  return stream != nullptr && _chsize_s(_fileno(stream), static_cast<__int64>(size)) == 0;
}

/*
 * Appends text to the report through C stdio and flushes it before reporting success. ReportFile
 * owns the stream from Open to Close, while the free functions write to whatever stream they are
 * handed. Failure reasons are therefore kept in two places: the object's in LastFailure, the
 * writers' in a per-thread string.
 */
#include "mainform/report_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/report_open.h"

namespace {

thread_local std::string lastWriteFailure;

// The callers zero errno first, so a zero here means the library gave no reason, and EIO stands
// in.
bool WriteFailed() {
  lastWriteFailure = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

}  // namespace

const std::string& LastReportWriteFailure() { return lastWriteFailure; }

ReportFile::~ReportFile() { Close(); }

bool ReportFile::Open(const std::string& path) {
  Path = path;
  std::string reason;
  File = OpenReportForAppending(path, reason);
  if (File == nullptr) {
    LastFailure = path + ": " + reason;
    return false;
  }
  return true;
}

bool ReportFile::Close() {
  if (File == nullptr) return true;
  errno = 0;
  // The error flag has to be read before fclose ends the stream; an earlier failed write makes
  // Close return false even when fclose succeeds.
  const bool failedBefore = std::ferror(File) != 0;
  const bool closed = std::fclose(File) == 0;
  // Cleared even after a failed fclose, because the stream is gone either way; a second Close,
  // such as the destructor's, then returns at once.
  File = nullptr;
  if (failedBefore || !closed) {
    LastFailure = Path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

bool WriteReportBytes(std::FILE* report, const char* bytes, std::size_t length) {
  if (report == nullptr) return false;
  errno = 0;
  // A full disk can let fwrite and even fflush pass while setting the error flag.
  if (std::fwrite(bytes, 1, length, report) != length) return WriteFailed();
  if (std::fflush(report) != 0 || std::ferror(report) != 0) return WriteFailed();
  return true;
}

bool WriteReportLine(std::FILE* report, const char* text) {
  if (report == nullptr) return false;
  errno = 0;
  const std::size_t length = std::strlen(text);
  // Not flushed by itself: the two-byte call below flushes the text together with its line end.
  if (std::fwrite(text, 1, length, report) != length) return WriteFailed();
  return WriteReportBytes(report, "\r\n", 2);
}

std::string ReportHeaderLine(const UtcDateTime& time) {
  char line[96];
  const int length =
      std::snprintf(line, sizeof line, "Logger Diagnostic Data %02d\\%02d\\%04d %02d:%02d:%02d",
                    time.Day, time.Month, time.Year, time.Hour, time.Minute, time.Second);
  if (length <= 0) return {};
  // snprintf returns the length it wanted, so the count is capped at the 95 characters that fit
  // before the terminator.
  return {line, std::min(static_cast<std::size_t>(length), sizeof line - 1)};
}

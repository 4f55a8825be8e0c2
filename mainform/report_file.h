// The diagnostic report on disk: opened for appending, written line by line, each line
// flushed and checked, so that what the logger sent is on disk before the next line comes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/clock.h"

class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens `path` for appending (binary: lines end in CR LF exactly), creating it when nothing
  // exists there; an existing report is never emptied. A FIFO, socket or disk device is
  // refused at once.
  bool Open(const std::string& path);
  // Closes the file; false when the last buffered bytes could not be written.
  bool Close();
  std::FILE* Stream() const { return File; }
  // The reason of the last failure, with the path.
  const std::string& Failure() const { return LastFailure; }

 private:
  std::FILE* File = nullptr;
  std::string Path;
  std::string LastFailure;
};

// Writes `length` bytes and flushes them. False when the file did not take them all.
bool WriteReportBytes(std::FILE* report, const char* bytes, std::size_t length);
// Why the last write of this thread failed, in words.
const std::string& LastReportWriteFailure();
// Writes one line of text followed by CR LF, flushed.
bool WriteReportLine(std::FILE* report, const char* text);
// The header line that opens a capture's block in the report, without its line ends:
// "Logger Diagnostic Data DD\MM\YYYY HH:MM:SS".
std::string ReportHeaderLine(const UtcDateTime& time);

// A report file read as a stream of bytes: a regular file, a pipe or FIFO, or standard input
// ("-"). A folder or a device gets a clear refusal at once rather than an endless read.
#pragma once

#include <cstddef>
#include <string>

class ReportInput {
 public:
  ReportInput() = default;
  ~ReportInput();
  ReportInput(const ReportInput&) = delete;
  ReportInput& operator=(const ReportInput&) = delete;

  // Opens `path` ("-": standard input). False with the reason (without the path) when it
  // cannot be read as a report.
  bool Open(const std::string& path, std::string& reason);
  // Up to `size` bytes into `buffer`: the count, 0 at the end, -1 on an error (with the reason).
  long Read(char* buffer, std::size_t size, std::string& reason);

 private:
  int Descriptor = -1;
  bool Owned = false;
};

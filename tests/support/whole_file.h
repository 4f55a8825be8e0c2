// The contents of a file, read whole: for the tests' small reports, records and pages.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

// The contents of a regular file; empty for anything else (a device such as /dev/full would
// read for ever).
inline std::string ReadWholeFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

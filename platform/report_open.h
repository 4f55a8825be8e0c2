// The report file: opening it for appending (created when nothing is at the path, never
// emptied), its size, and cutting it back to a size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A binary stream that appends to `path`, or nullptr with the reason (without the path) in
// `reason`. What cannot take a report is refused at once rather than waited on: a FIFO or
// socket (an open would block until a reader came), a disk device, a folder.
std::FILE* OpenReportForAppending(const std::string& path, std::string& reason);

// The size of the file behind `stream`; false when it has none (a pipe, a device).
bool ReportFileSize(std::FILE* stream, std::uint64_t& size);
// Cuts the file back to `size` bytes. False when it cannot be.
bool TruncateReport(std::FILE* stream, std::uint64_t size);

// Opening the report file: for appending, created when nothing is at the path, never emptied.
#pragma once

#include <cstdio>
#include <string>

// A binary stream that appends to `path`, or nullptr with the reason (without the path) in
// `reason`. What cannot take a report is refused at once rather than waited on: a FIFO or
// socket (an open would block until a reader came), a disk device, a folder.
std::FILE* OpenReportForAppending(const std::string& path, std::string& reason);

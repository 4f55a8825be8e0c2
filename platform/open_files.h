// The number of files a process may hold open at once, raised for a collection: each capture
// holds its port (a device or a socket) and its report. On Linux the soft limit is often
// 1,024; on Windows the C runtime holds 512 streams unless told otherwise.
#pragma once

#include <cstddef>
#include <string>

// Raises the limit to at least `wanted` open files where the system lets the process do so.
// Empty when `wanted` can be held; else what stops it (for a warning).
std::string RaiseOpenFileLimit(std::size_t wanted);

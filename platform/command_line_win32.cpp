/*
 * Returns the process's own ANSI command line, which callers must not free.
 */
#include "platform/win32_lean.h"

#include "platform/terminal.h"

const char* RawCommandLine() { return GetCommandLineA(); }

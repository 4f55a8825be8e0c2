#include "platform/command_line.h"
#include "platform/win32_lean.h"

const char* RawCommandLine() { return GetCommandLineA(); }

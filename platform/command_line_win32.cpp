#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/terminal.h"

const char* RawCommandLine() { return GetCommandLineA(); }

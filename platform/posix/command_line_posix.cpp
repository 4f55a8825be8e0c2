#include "platform/command_line.h"

const char* RawCommandLine() { return nullptr; }

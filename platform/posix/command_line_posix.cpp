#include "platform/terminal.h"

const char* RawCommandLine() { return nullptr; }

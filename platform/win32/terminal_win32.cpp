// Standard streams on Windows.
#include <io.h>

#include "platform/terminal.h"

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

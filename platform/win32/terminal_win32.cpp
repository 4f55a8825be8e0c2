// Standard streams on Windows.
#include <io.h>

#include "platform/terminal.h"

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// A Windows program's standard handles are not descriptors that a later open could take.
void EnsureStandardStreamsOpen() {}

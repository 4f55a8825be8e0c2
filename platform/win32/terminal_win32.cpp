// Standard streams on Windows.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/terminal.h"

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// A Windows program's standard handles are not descriptors that a later open could take.
void EnsureStandardStreamsOpen() {}

void IgnoreClosedPipes() {}

bool IsClosedPipeError(int error) { return error == EPIPE || error == EINVAL; }

void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

bool StandardOutputAbandoned() { return false; }

// Standard streams on Windows.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/terminal.h"
#include "platform/win32_lean.h"

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

namespace {

HANDLE ConsoleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

// A console takes the escape sequences once it is told to (Windows 10 and later).
bool CanRedrawInPlace(std::FILE* stream) {
  DWORD mode = 0;
  if (!IsTerminal(stream) || !GetConsoleMode(ConsoleOf(stream), &mode)) return false;
  constexpr DWORD kTakesEscapes = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & kTakesEscapes) != 0 || SetConsoleMode(ConsoleOf(stream), mode | kTakesEscapes);
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO facts{};
  if (!GetConsoleScreenBufferInfo(ConsoleOf(stream), &facts)) return 0;
  return facts.srWindow.Right - facts.srWindow.Left + 1;
}

// A Windows program's standard handles are not descriptors that a later open could take.
void EnsureStandardStreamsOpen() {}

void IgnoreClosedPipes() {}

bool IsClosedPipeError(int error) { return error == EPIPE || error == EINVAL; }

void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

bool StandardOutputAbandoned() { return false; }

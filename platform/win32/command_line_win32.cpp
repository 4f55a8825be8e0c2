// The command line on Windows: the ANSI text for the window program's "-p", the wide one for
// arguments that may name any file.
// clang-format off
#include "platform/win32_lean.h"
#include <shellapi.h>
// clang-format on

#include "platform/command_line.h"
#include "platform/win32_wide_text.h"

const char* RawCommandLine() { return GetCommandLineA(); }

std::vector<std::string> ArgumentsInUtf8(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

void UseUtf8ForConsoleOutput() { SetConsoleOutputCP(CP_UTF8); }

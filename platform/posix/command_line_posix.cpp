// The command line on POSIX: argv is all there is, and it is UTF-8 already.
#include "platform/command_line.h"

const char* RawCommandLine() { return nullptr; }

std::vector<std::string> ArgumentsInUtf8(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8ForConsoleOutput() {}

// What the program needs to know about its standard streams and command line.
#pragma once

#include <cstdio>

// True when `stream` is an interactive terminal (status lines may then be redrawn in place).
bool IsTerminal(std::FILE* stream);

// The command line as the operating system handed it over, program path included, where the
// system keeps one (Windows); nullptr where the program only gets argv (POSIX).
const char* RawCommandLine();

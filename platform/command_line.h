// The process's command line as the operating system keeps it.
#pragma once

#include <string>
#include <vector>

// The command line as the operating system handed it over, program path included, where the
// system keeps one (Windows); nullptr where the program only gets argv (POSIX).
const char* RawCommandLine();

// The arguments in UTF-8, program name first. On Windows from the wide command line, so that
// names outside the ANSI code page arrive whole; elsewhere argv as it is.
std::vector<std::string> ArgumentsInUtf8(int argc, char** argv);

// Console output in UTF-8, so that such names print as they are (Windows); nothing elsewhere.
void UseUtf8ForConsoleOutput();

// The argument text of the window program and its one option, "-p".
#pragma once

#include <string>

// The command line without the program's own path, as Windows hands it over: leading blanks,
// the path (quoted, or up to the first blank), its closing quote and the blanks after it
// are removed; the rest stays as it is.
std::string ArgumentTextOfCommandLine(const char* commandLine);

// The arguments after the program name joined by single spaces (POSIX has no command line).
std::string JoinArguments(int argc, char** argv);

// The argument text of this process: from the system's command line where there is one.
std::string ProcessArgumentText(int argc, char** argv);

// The port that the first "-p" selects: the code of the character after it, read as a
// signed 8-bit number, minus 48. No "-p": the port stays as it was.
bool FindPortOption(const std::string& argumentText, int& port);

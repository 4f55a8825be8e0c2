// The process's command line as the operating system keeps it.
#pragma once

// The command line as the operating system handed it over, program path included, where the
// system keeps one (Windows); nullptr where the program only gets argv (POSIX).
const char* RawCommandLine();

// What the program needs to know about its standard streams.
#pragma once

#include <cstdio>

// True when `stream` is an interactive terminal (status lines may then be redrawn in place).
bool IsTerminal(std::FILE* stream);

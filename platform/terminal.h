// What the program needs to know about its standard streams.
#pragma once

#include <cstdio>

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that the files the
// program opens later never take their place (a report on descriptor 2 would receive the
// error text). Call first thing in main. Nothing to do on Windows.
void EnsureStandardStreamsOpen();

// True when `stream` is an interactive terminal (status lines may then be redrawn in place).
bool IsTerminal(std::FILE* stream);

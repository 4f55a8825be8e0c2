// What the program needs to know about its standard streams.
#pragma once

#include <cstdio>

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that the files the
// program opens later never take their place (a report on descriptor 2 would receive the
// error text). Call first thing in main. Nothing to do on Windows.
void EnsureStandardStreamsOpen();

// True when `stream` is an interactive terminal.
bool IsTerminal(std::FILE* stream);
// True when `stream` is a terminal that takes the escape sequences of a line redrawn in place
// (carriage return, erase to the end of the line): not TERM=dumb, not a terminal the system's
// terminal database does not know.
bool CanRedrawInPlace(std::FILE* stream);
// The terminal's width in columns now (it may change while the program runs); 0 when unknown.
int TerminalColumns(std::FILE* stream);

// A write to a pipe whose reader has gone fails (EPIPE) instead of ending the program, so
// that the program ends it the way it chooses.
void IgnoreClosedPipes();
// True for the error of a write to a pipe whose reader has gone (EPIPE; the Windows C library
// says EINVAL).
bool IsClosedPipeError(int error);
// Standard output for data: binary (no line-end translation on Windows).
void UseBinaryStandardOutput();
// True once nobody reads standard output any more (a pipe whose reader has gone).
bool StandardOutputAbandoned();

// <windows.h> without the parts that clash with the program's own names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The program calls MessageBoxA by name; the generic macro would rename
// TApplication::MessageBox in some translation units and not in others.
#undef MessageBox

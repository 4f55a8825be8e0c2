// Speeds outside the standard list, through termios2 (Linux).
#pragma once

#include "ports/simulator_links.h"

// Sets input and output speed of a terminal to any rate. False with errno on failure.
bool SetCustomBaudRate(int fd, unsigned rate);
// The output speed in bits per second, whatever way it was set: GetActualBaudRate in
// platform/simulator_links.h.

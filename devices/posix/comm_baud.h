// Speeds outside the standard list, through termios2 (Linux).
#pragma once

// Sets input and output speed of a terminal to any rate. False with errno on failure.
bool SetCustomBaudRate(int fd, unsigned rate);
// The output speed in bits per second, however it was set. False with errno on failure.
bool GetActualBaudRate(int fd, unsigned& rate);

// The speed the program on the slave side set, read on the master side of the pseudo-terminal
// (termios2, Linux): tcgetattr on the master shows it however it was set.
#pragma once

namespace loggersim {

// The output speed of the terminal `fd` in bits per second. False with errno on failure.
bool GetActualBaudRate(int fd, unsigned& rate);

}  // namespace loggersim

// A terminal device (a serial port, a pseudo-terminal) behind a communications handle.
#pragma once

#include <memory>
#include <string>

#include "devices/comm_device.h"

// Opens the terminal at `path` exclusively (flock and TIOCEXCL), non-blocking, in raw mode once
// configured; nullptr with errno set when it cannot.
std::unique_ptr<CommDevice> OpenTermiosDevice(const std::string& path);

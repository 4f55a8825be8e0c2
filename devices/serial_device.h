// The serial port of this system behind a communications handle: termios on POSIX
// (posix/termios_device.cpp), kernel32 on Windows (win32/kernel32_port.cpp).
#pragma once

#include <memory>
#include <string>

#include "devices/comm_device.h"

// Opens the serial device `name` exclusively; nullptr with `failure` when it cannot.
std::unique_ptr<CommDevice> OpenSerialDevice(const std::string& name, DeviceFailure& failure);

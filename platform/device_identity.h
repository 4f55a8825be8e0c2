// Which device a port's name stands for, so that two names of one device are known as one: a
// COM number through the ports folder (or the system's numbering), a path with its links
// followed (/dev/serial/by-id/... is /dev/ttyUSB0), a Windows port by its number, and a device
// server by its host and port whatever the mode.
#pragma once

#include <string>

// The device for COM `comNumber` when `deviceName` is empty, else for `deviceName`.
std::string DeviceIdentityOf(int comNumber, const std::string& deviceName);

// Which transport opens a device: one table from the scheme of a device's name to the transport's
// open. A name without a scheme is a serial device (termios, kernel32); rfc2217:// a device
// server in RFC 2217 mode; tcp:// and socket:// one in raw mode; listen:// a port a logger's
// router calls in to, which a collection opens over the call it took. Tests put a table of their
// own in place; another transport is another row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/comm_device.h"
#include "devices/device_failure.h"
#include "ports/resolved_device.h"

// Opens a device (a serial device's name or an address, as DeviceOfCommName resolves a name);
// nullptr with `failure` when it cannot. A transport's open, the table's (OpenDevice), or one a
// port or a collection is given in its place (a test's scripted devices).
using CommDeviceOpener = std::function<std::unique_ptr<CommDevice>(const ResolvedDevice& device,
                                                                   DeviceFailure& failure)>;

struct Transport {
  std::string Scheme;  // as ResolvedDevice::Scheme gives it; empty: a serial device by its name
  CommDeviceOpener Open;
};

// The program's own: the serial port of this system, RFC 2217, raw TCP, and listen:// refused
// outside a collection.
std::vector<Transport> SystemTransports();

// Opens `device` (a serial device's name or an address, as DeviceOfCommName resolves a name) by
// the transport for its scheme in the table in place; nullptr with `failure`.
std::unique_ptr<CommDevice> OpenDevice(const ResolvedDevice& device, DeviceFailure& failure);

// Puts `transports` in place of the table (empty: the system's again). For tests.
void InstallTransports(std::vector<Transport> transports);

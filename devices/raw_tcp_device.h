// A logger behind a device server in raw mode: its bytes as they are, both ways. A raw link sets
// no line (the logger gets the device server's own speed), has no modem lines and no break; a
// busy server says so and closes at once, so the open waits a moment for its words.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/comm_device.h"
#include "devices/net_connection.h"
#include "ports/network_address.h"

// The device at `address` over `connection`, which took `connectMs` to make. nullptr with
// `failure` when the server refused: its own words quoted.
std::unique_ptr<CommDevice> OpenRawTcpDevice(const NetworkAddress& address,
                                             std::unique_ptr<NetConnection> connection,
                                             std::uint32_t connectMs, DeviceFailure& failure);

// A logger behind a device server in RFC 2217 mode: Telnet (telnet.h) with the Com Port Control
// option, through which the client sets the serial line (speed, data bits, parity, stop bits,
// flow control, DTR and RTS), sends a break and purges the server's buffers. The server's
// answers are advice: another speed, or none, is said in a note. A server that does not take up
// the option is used as a raw link over Telnet, without line settings, and said so.
#pragma once

#include <memory>

#include "devices/comm_device.h"
#include "devices/net_connection.h"
#include "ports/network_address.h"

// The device at `address` over `connection`, negotiated here. nullptr with `failure` when the
// server refused: its own words quoted. A server that closes before the first byte has gone to
// the logger refused as well.
std::unique_ptr<CommDevice> OpenRfc2217Device(const NetworkAddress& address,
                                              std::unique_ptr<NetConnection> connection,
                                              DeviceFailure& failure);

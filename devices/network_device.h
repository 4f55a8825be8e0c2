// A logger behind a device server, as the device behind a communications handle: the serial
// line's settings, its bytes and the purge over a TCP connection, in RFC 2217 (Telnet with the
// Com Port Control option) or as raw bytes. The receive queue is what has arrived, Telnet
// decoded; a closed or reset connection fails the status call, as an unplugged adapter does.
//
// A write returns once the device server has acknowledged its bytes (their TCP
// acknowledgement), so that the pause before the next command byte counts from the moment the
// byte reached the server, whatever the delay of the link in either direction.
#pragma once

#include <memory>
#include <string>

#include "devices/comm_device.h"
#include "devices/net_connection.h"
#include "ports/network_address.h"

// How long the client waits for the server's answers while it opens and sets the line, and
// at least for a raw link's server to say it is busy: answers are advice, and a missing one
// is said.
inline constexpr std::uint32_t kDeviceServerAnswerMs = 1500;
inline constexpr std::uint32_t kRawLinkSettleMs = 100;
// No acknowledgement of a command byte within this long: the server has stopped answering.
inline constexpr std::uint32_t kAcknowledgementLimitMs = 3000;
// A connection that is not made within this long is given up.
inline constexpr std::uint32_t kConnectLimitMs = 10000;

// The device at `address` over `connection`, which took `connectMs` to make: the negotiation
// (RFC 2217) or a moment's wait for a busy server's words (raw) is done here. nullptr, with
// the reason set (SetCommFailure), when the server refused: its own words quoted. A server
// that closes before the first byte has gone to the logger refused as well.
std::unique_ptr<CommDevice> OpenNetworkDevice(const NetworkAddress& address,
                                              std::unique_ptr<NetConnection> connection,
                                              std::uint32_t connectMs = 0);

// Connects to `address` and opens the device there; nullptr with the reason set.
std::unique_ptr<CommDevice> ConnectNetworkDevice(const std::string& name);

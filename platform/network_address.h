// Loggers behind device servers: the address forms a device may be named by.
//   rfc2217://HOST:PORT   Telnet with the Com Port Control option (RFC 2217)
//   tcp://HOST:PORT       raw bytes (socket://HOST:PORT, as pyserial spells it, is the same)
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]); PORT 1 to 65535.
#pragma once

#include <optional>
#include <string>

struct NetworkAddress {
  enum class Kind { Rfc2217, Raw };
  Kind What = Kind::Rfc2217;
  std::string Host;  // without the brackets of an IPv6 address
  unsigned Port = 0;
  // As the user wrote it.
  std::string Text;
};

// True when `name` begins like an address (a scheme and "://"), right or wrong.
bool LooksLikeNetworkAddress(const std::string& name);
// The address `name` gives; nothing, with what is wrong in `error`, for a malformed one.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& name, std::string& error);

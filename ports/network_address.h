// Loggers behind device servers: the address forms a device may be named by.
//   rfc2217://HOST:PORT   Telnet with the Com Port Control option (RFC 2217)
//   tcp://HOST:PORT       raw bytes (socket://HOST:PORT, as pyserial spells it, is the same)
//   listen://HOST:PORT    raw bytes over a connection the logger's router makes to this
//                         machine (listen://:PORT: at every address of it)
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]); PORT 1 to 65535.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NetworkAddress {
  enum class Kind { Rfc2217, Raw, Listen };
  Kind What = Kind::Rfc2217;
  // The scheme it was written with, without "://": rfc2217, tcp, socket or listen.
  std::string Scheme;
  // Without the brackets of an IPv6 address; empty for listen://:PORT (every address).
  std::string Host;
  unsigned Port = 0;
  // As the user wrote it.
  std::string Text;
};

// True when `name` begins like an address (a scheme and "://"), right or wrong.
bool LooksLikeNetworkAddress(const std::string& name);
// A name that was meant as an address, with a scheme of ours but its slashes wrong
// ("rfc2217:/h:1", "tcp:h:1"): what is wrong and, where it is clear, what was meant
// ("one slash after 'rfc2217:': did you mean rfc2217://h:1?"). Nothing for any other name.
std::optional<std::string> MisspelledAddress(const std::string& name);
// The address `name` gives; nothing, with what is wrong in `error`, for a malformed one.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& name, std::string& error);

// A numeric host in the one form every spelling of it has, as the system reads it when it
// connects: IPv4 in any form inet_aton takes (127.1, 0x7f.0.0.1, 0177.0.0.1, 2130706433) as
// 127.0.0.1; IPv6 ([0:0::1]) in its shortest form (::1, RFC 5952), an IPv4 address mapped into
// IPv6 (::ffff:127.0.0.1) as the IPv4 address it reaches; a zone after '%' in small letters.
// Nothing for a host name.
std::optional<std::string> CanonicalNumericHost(std::string_view host);

// The bytes of an address written in full, as a range of addresses writes it: IPv4 as four
// decimal parts (4 bytes), IPv6 as RFC 4291 writes it without a zone (16 bytes), an IPv4
// address mapped into IPv6 as the IPv4 address (4 bytes). Nothing for anything else.
std::optional<std::vector<std::uint8_t>> AddressBytes(std::string_view text);

// An address of 4 (IPv4) or 16 (IPv6) bytes in network order, as CanonicalNumericHost writes it.
std::string CanonicalAddressText(const std::uint8_t* bytes, std::size_t size);

// Which server port an address reaches, whatever its mode and spelling: "tcp HOST PORT", the
// host in its canonical form when numeric, else in small letters.
std::string AddressIdentity(const std::string& host, unsigned port);

// A host name's addresses, looked up as a connection to it looks them up (TCP, IPv4 and IPv6,
// the families this machine has), within a time that the caller sets: a name service that does
// not answer holds up nobody for longer. No thread of the program's own waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Each address as CanonicalNumericHost (platform/network_address.h) writes it; nothing when
// the name has none, or no answer came within `ms`, or the program was asked to stop.
std::optional<std::vector<std::string>> LookUpAddresses(const std::string& host, std::uint32_t ms);

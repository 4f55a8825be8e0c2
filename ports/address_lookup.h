// Host names' addresses, looked up as a connection to them looks them up (TCP, IPv4 and IPv6,
// the families this machine has), all at once and within a time the caller sets: a name
// service that does not answer holds up nobody for longer. No thread of the program's own waits
// for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// For each of `hosts`, in order, its addresses as CanonicalNumericHost
// (platform/network_address.h) writes them; nothing for a name that has none, or whose answer
// did not come within `ms` of the call, or when the program was asked to stop.
std::vector<std::optional<std::vector<std::string>>> LookUpAddresses(
    const std::vector<std::string>& hosts, std::uint32_t ms);

// Whether an address is one of this machine's: a connection to it reaches what this machine
// listens at (its loopback addresses, the unspecified address, each of its interfaces'). The
// system says so as it would bind there: a socket bound at the address, never connected.
#pragma once

#include <string>

// `address` numeric, as CanonicalNumericHost (network_address.h) writes it; false for a name.
bool IsAddressOfThisMachine(const std::string& address);

// Host names' addresses, looked up as a connection to them looks them up (TCP, IPv4 and IPv6,
// the families this machine has), all at once and within a time the caller sets: a name
// service that does not answer holds up nobody for longer. No thread of the program's own waits
// for it. The one lookup of the program: a connection to a device server by name and the
// identity of the sites of a collection both ask it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How the lookup of one name ended: its addresses, or why there are none. The words for people
// are the caller's; the system's own words come with a failure.
struct HostAddresses {
  enum class End {
    Found,       // Addresses holds them
    NotKnown,    // the name service knows no such name
    NoAddress,   // the name is known but has no address
    Failed,      // the name service failed (SystemWords)
    NotStarted,  // the lookup could not be begun (SystemWords: no thread could be made, ...)
    TimedOut,    // no answer within the time given
    Stopped,     // the program was asked to stop
  };
  End What = End::TimedOut;
  // As CanonicalAddressText (ports/network_address.h) writes them.
  std::vector<std::string> Addresses;
  std::string SystemWords;
};

// For each of `hosts`, in order, how its lookup ended within `ms` of the call.
std::vector<HostAddresses> LookUpAddresses(const std::vector<std::string>& hosts, std::uint32_t ms);

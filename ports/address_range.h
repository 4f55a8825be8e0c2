// The addresses a caller may call from: ranges written as CIDR (192.0.2.0/24, 2001:db8::/32) or
// single addresses (192.0.2.7, 2001:db8::7), several separated by spaces. An IPv4 address mapped
// into IPv6 (::ffff:192.0.2.7), as a listening socket of both families sees an IPv4 caller, is
// the IPv4 address, in a range as in a caller's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AddressRange {
  std::vector<std::uint8_t> Network;  // 4 or 16 bytes, the bits past the prefix 0
  unsigned Bits = 0;                  // the prefix's length
};

// The ranges `text` writes; false with what is wrong (the first range that is none).
bool ReadAddressRanges(std::string_view text, std::vector<AddressRange>& ranges,
                       std::string& error);

// Whether the address of `size` bytes (4 or 16) lies in one of `ranges`.
bool InAddressRanges(const std::vector<AddressRange>& ranges, const std::uint8_t* bytes,
                     std::size_t size);

/*
 * Reads a text of blank-separated CIDR ranges into network bytes with a prefix length, and tests a
 * caller's address against them. ReadAddressRanges cuts the text into words and hands each to
 * ReadRange, which has AddressBytes turn the host part into 4 or 16 bytes and then checks the
 * prefix. An IPv4 address mapped into IPv6 is cut to its 4 bytes on both the reading and the
 * testing side, so InAddressRanges can tell the families apart by size alone.
 */
#include "ports/address_range.h"

#include <optional>

#include "ports/network_address.h"
#include "text/quoted_name.h"

namespace {

// At most three digits, so the sum cannot overflow; "0" is a prefix, while "08" and an empty text
// after the slash are not.
std::optional<unsigned> PrefixBits(std::string_view text, unsigned most) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos ||
      (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  unsigned bits = 0;
  for (const char c : text) bits = bits * 10 + static_cast<unsigned>(c - '0');
  if (bits > most) return std::nullopt;
  return bits;
}

bool BitsPastPrefixSet(const std::vector<std::uint8_t>& network, unsigned bits) {
  for (std::size_t i = 0; i < network.size(); ++i) {
    const unsigned first = static_cast<unsigned>(i) * 8;
    if (first + 8 <= bits) continue;
    const unsigned kept = bits > first ? bits - first : 0;
    const auto mask = static_cast<std::uint8_t>(0xFFu >> kept);
    if ((network[i] & mask) != 0) return true;
  }
  return false;
}

bool ReadRange(std::string_view word, AddressRange& range, std::string& error) {
  const std::size_t slash = word.find('/');
  const std::string_view host = word.substr(0, slash);
  // An IPv6 address read as IPv4 is a mapped one, written in hex or with its dotted tail.
  const bool mapped = host.find(':') != host.npos;
  const auto bytes = AddressBytes(host);
  const std::string shown = QuotedNameCut(std::string(word));
  if (!bytes) {
    error = shown + " is no address (IPv4 as 192.0.2.7, IPv6 as 2001:db8::7, a range as /24)";
    return false;
  }
  // A word without a slash keeps the full length, 32 or 128 bits, and so matches one address.
  range.Network = *bytes;
  const unsigned most = static_cast<unsigned>(bytes->size()) * 8;
  range.Bits = most;
  if (slash != word.npos) {
    // A mapped range (::ffff:10.0.0.0/104, ::ffff:0:0/96) counts its prefix over the IPv6 address.
    const unsigned written = mapped && bytes->size() == 4 ? 128 : most;
    const auto bits = PrefixBits(word.substr(slash + 1), written);
    if (!bits || (mapped && bytes->size() == 4 && *bits < 96)) {
      error = shown + " has no prefix length from 0 to " + std::to_string(written);
      return false;
    }
    // The first 96 bits only mark the address as mapped and are gone from the 4 bytes: /104
    // becomes /8. The check above for less than 96 also keeps this unsigned subtraction from
    // wrapping.
    range.Bits = mapped && bytes->size() == 4 ? *bits - 96 : *bits;
  }
  if (BitsPastPrefixSet(range.Network, range.Bits)) {
    error = shown + " has bits set past its prefix: the range's first address is meant";
    return false;
  }
  return true;
}

}  // namespace

// Stops at the first bad word; `ranges` then still holds those read before it, so the result
// counts only when true comes back. A text of blanks alone is an error.
bool ReadAddressRanges(std::string_view text, std::vector<AddressRange>& ranges,
                       std::string& error) {
  ranges.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == text.npos) break;
    // The last word has no blank after it: npos is brought down to the text's size, which ends the
    // loop.
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    AddressRange range;
    if (!ReadRange(text.substr(start, end - start), range, error)) return false;
    ranges.push_back(std::move(range));
    at = end;
  }
  if (ranges.empty()) {
    error = "no address in the range";
    return false;
  }
  return true;
}

bool InAddressRanges(const std::vector<AddressRange>& ranges, const std::uint8_t* bytes,
                     std::size_t size) {
  std::vector<std::uint8_t> address(bytes, bytes + size);
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (size == 16 && std::equal(kMapped, kMapped + 12, bytes))
    address.erase(address.begin(), address.begin() + 12);
  for (const AddressRange& range : ranges) {
    if (range.Network.size() != address.size()) continue;
    bool inside = true;
    // Bits are compared from the highest of each byte down: bit 9 is 0x40 of byte 1. With a prefix
    // of 0 nothing is compared and the address is inside.
    for (unsigned bit = 0; bit < range.Bits && inside; ++bit) {
      const unsigned mask = 0x80u >> (bit % 8);
      inside = (address[bit / 8] & mask) == (range.Network[bit / 8] & mask);
    }
    if (inside) return true;
  }
  return false;
}

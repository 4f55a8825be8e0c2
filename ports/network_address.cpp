#include "ports/network_address.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

namespace {

constexpr const char* kAddressForms = "rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw)";

// The schemes of an address, as written after a name and before "://".
constexpr std::string_view kSchemeNames[] = {"rfc2217", "tcp", "socket", "listen"};

std::string Lowered(std::string_view text);

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// A host name (RFC 1123 letters, digits, '-', '.') or an IPv4 address.
bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    // An underscore passes too, as names on local networks may have one.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return host.front() != '-' && host.front() != '.';
}

// An IPv6 address, with a zone after '%' (fe80::1%eth0) as link-local addresses have.
bool IsIpv6Text(const std::string& host) {
  // 45 characters are the longest IPv6 text, one with a dotted IPv4 tail; the other 16 are the '%'
  // and a zone name of up to 15.
  if (host.empty() || host.size() > 45 + 16) return false;
  const std::size_t zone = host.find('%');
  const std::string address = host.substr(0, zone);
  if (address.size() > 45 || address.find(':') == std::string::npos) return false;
  for (const char c : address) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') return false;
  }
  if (zone == std::string::npos) return true;
  const std::string name = host.substr(zone + 1);
  if (name.empty() || name.size() > 15) return false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Tells an address from a device name by its scheme alone. Any letters and digits before "://"
// will do, so a scheme that ParseNetworkAddress does not know still counts as an address and gets
// its error there.
bool LooksLikeNetworkAddress(const std::string& name) {
  const std::size_t scheme = name.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (std::size_t at = 0; at < scheme; ++at) {
    if (std::isalnum(static_cast<unsigned char>(name[at])) == 0) return false;
  }
  return true;
}

std::optional<std::string> MisspelledAddress(const std::string& name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos || name.compare(colon, 3, "://") == 0) return std::nullopt;
  const std::string scheme = Lowered(name.substr(0, colon));
  bool known = false;
  for (const std::string_view ours : kSchemeNames) known = known || scheme == ours;
  const std::size_t rest = name.find_first_not_of('/', colon + 1);
  if (!known || rest == std::string::npos) return std::nullopt;
  const std::size_t slashes = rest - colon - 1;
  const std::string meant = scheme + "://" + name.substr(rest);
  // Two slashes would have made it an address: one or none.
  const std::string said =
      (slashes == 1 ? "one slash after '" : "no slashes after '") + name.substr(0, colon + 1) + "'";
  std::string ignored;
  if (ParseNetworkAddress(meant, ignored)) return said + ": did you mean " + meant + "?";
  return said + ": an address is " + std::string(kAddressForms);
}

std::optional<NetworkAddress> ParseNetworkAddress(const std::string& name, std::string& error) {
  // The schemes an address may have, and what each is.
  static constexpr std::pair<std::string_view, NetworkAddress::Kind> kSchemes[] = {
      {"rfc2217", NetworkAddress::Kind::Rfc2217},
      {"tcp", NetworkAddress::Kind::Raw},
      {"socket", NetworkAddress::Kind::Raw},
      {"listen", NetworkAddress::Kind::Listen},
  };
  NetworkAddress address;
  address.Text = name;
  std::string rest;
  for (const auto& [scheme, kind] : kSchemes) {
    if (StartsWith(name, std::string(scheme) + "://")) {
      address.What = kind;
      address.Scheme = scheme;
      rest = name.substr(scheme.size() + 3);
      break;
    }
  }
  if (address.Scheme.empty()) {
    const std::string scheme = name.substr(0, name.find(':'));
    error = "'" + scheme + "' is no scheme of a device server's address: " + kAddressForms;
    // The scheme in other letters: what was meant is clear.
    const std::string meant = Lowered(scheme) + name.substr(scheme.size());
    std::string ignored;
    if (meant != name && ParseNetworkAddress(meant, ignored)) {
      error += "; did you mean " + meant + "?";
    }
    return std::nullopt;
  }
  // pyserial's options (?timeout=3, ?ign_set_control) and a URL's fragment have no place here.
  const std::size_t options = rest.find_first_of("?#");
  if (options != std::string::npos) {
    error = "the address takes no options ('" + rest.substr(options) + "'): it is " +
            address.Scheme + "://HOST:PORT alone";
    const std::string meant = address.Scheme + "://" + rest.substr(0, options);
    std::string ignored;
    if (ParseNetworkAddress(meant, ignored)) error += "; did you mean " + meant + "?";
    return std::nullopt;
  }
  // A trailing slash, as a URL may have it.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // A URL may carry a user and a password before '@'; a device server's address has none.
  if (rest.find('@') != std::string::npos) {
    error = "a user name or password has no place in the address: it is HOST:PORT alone";
    return std::nullopt;
  }
  std::size_t colon = std::string::npos;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      error = "an IPv6 address is written in brackets and followed by :PORT ([::1]:7000)";
      return std::nullopt;
    }
    address.Host = rest.substr(1, close - 1);
    if (!IsIpv6Text(address.Host)) {
      error = "not an IPv6 address in the brackets";
      return std::nullopt;
    }
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) {
      error = "the address has no :PORT (" + address.Scheme + "://HOST:PORT)";
      return std::nullopt;
    }
    address.Host = rest.substr(0, colon);
    if (address.Host.find(':') != std::string::npos) {
      error = "an IPv6 address is written in brackets ([::1]:7000)";
      return std::nullopt;
    }
    const bool everyAddress = address.Host.empty() && address.What == NetworkAddress::Kind::Listen;
    if (!everyAddress && !IsHostName(address.Host)) {
      error = "not a host name or IPv4 address: the host is letters, digits, '-' and '.'";
      return std::nullopt;
    }
  }
  const std::string port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) == 0 ||
      std::stoul(port) > 65535) {
    error = "the port is a number from 1 to 65535";
    return std::nullopt;
  }
  address.Port = static_cast<unsigned>(std::stoul(port));
  return address;
}

namespace {

// A part of an IPv4 address as inet_aton reads it: "0x" and hex digits, "0" and octal digits,
// or decimal digits; nothing past 32 bits.
std::optional<std::uint32_t> Ipv4Part(std::string_view text) {
  // A lone "0" stays decimal. "010" is octal 8, and "08" is refused because 8 is no octal digit.
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    // 99 is above every base, so a character that is no digit at all fails the same check as a
    // digit too large for the base.
    const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c)) != 0
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : 99;
    if (digit >= static_cast<int>(base)) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    // Checked after each digit, so that the 64-bit value cannot overflow however long the text is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// 1 to 4 parts: the last fills the bytes the others leave (127.1 is 127.0.0.1).
std::optional<std::array<std::uint8_t, 4>> Ipv4Bytes(std::string_view text) {
  std::uint32_t parts[4] = {};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // A fifth part is refused before it could be written past the array.
    if (count == 4) return std::nullopt;
    const std::optional<std::uint32_t> part = Ipv4Part(piece);
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The parts before the last are one byte each, placed from the top. For 127.1 the 127 goes to
  // bits 24 to 31, and the last part has the 24 bits below: the value is 0x7F000001.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    value |= parts[i] << (24 - 8 * i);
  }
  const unsigned lastBits = 32 - 8 * static_cast<unsigned>(count - 1);
  // With a single part all 32 bits are its own, and the shift is skipped, since shifting a 32-bit
  // value by 32 is undefined.
  if (lastBits < 32 && parts[count - 1] >> lastBits != 0) return std::nullopt;
  value |= parts[count - 1];
  return std::array<std::uint8_t, 4>{
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Exactly four decimal parts, as inet_pton takes the IPv4 end of an IPv6 address.
std::optional<std::array<std::uint8_t, 4>> DottedQuad(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // A leading zero is refused, not read as octal or dropped, so "010" cannot mean 8 to one
    // reader and 10 to another.
    if (count == 4 || piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0')) {
      return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : piece) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    bytes[count++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 4) return std::nullopt;
  return bytes;
}

// Groups of 1 to 4 hex digits, "::" at most once for a run of zero groups, an IPv4 address
// in place of the last two groups.
std::optional<std::array<std::uint8_t, 16>> Ipv6Bytes(std::string_view text) {
  // Groups are written from the front as they come, and `gap` notes how many bytes stood before
  // "::". Once the text is used up, the bytes after the gap move to the end and zeros fill the
  // middle.
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  std::optional<std::size_t> gap;
  if (text.substr(0, 2) == "::") {
    gap = 0;
    text.remove_prefix(2);
    // "::" alone is the address of all zeros.
    if (text.empty()) return bytes;
  } else if (!text.empty() && text.front() == ':') {
    return std::nullopt;
  }
  for (;;) {
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    // A dotted tail counts only in the last piece; a dot in an earlier one fails as no hex digit.
    if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      const auto quad = DottedQuad(piece);
      if (!quad || filled + 4 > 16) return std::nullopt;
      for (const std::uint8_t b : *quad) bytes[filled++] = b;
      break;
    }
    // An empty piece here is a colon too many, as in ":::1". The room is checked before the two
    // bytes are written.
    if (piece.empty() || piece.size() > 4 || filled + 2 > 16) return std::nullopt;
    unsigned value = 0;
    for (const char c : piece) {
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
      value = value * 16 +
              static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) != 0
                                        ? c - '0'
                                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
    bytes[filled++] = static_cast<std::uint8_t>(value);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    // One colon is already taken off, so another at the front makes it "::". A second gap is
    // refused, as the zeros could then be split between the two in more than one way.
    if (!text.empty() && text.front() == ':') {
      if (gap) return std::nullopt;
      gap = filled;
      text.remove_prefix(1);
      if (text.empty()) break;
    } else if (text.empty()) {
      return std::nullopt;  // a single ':' at the end
    }
  }
  if (!gap) return filled == 16 ? std::optional(bytes) : std::nullopt;
  if (filled == 16) return std::nullopt;  // "::" stands for at least one group
  // The groups after the gap move to the end.
  const std::size_t after = filled - *gap;
  // For 2001:db8::7 the gap is at 4 and 6 bytes are filled, so the 2 bytes after the gap go to 14
  // and 15.
  std::array<std::uint8_t, 16> moved{};
  for (std::size_t i = 0; i < *gap; ++i) moved[i] = bytes[i];
  for (std::size_t i = 0; i < after; ++i) moved[16 - after + i] = bytes[*gap + i];
  return moved;
}

// Reads 12 bytes, so the caller must have an IPv6 address in hand: ten zero bytes, then FF FF.
bool IsMappedIpv4(const std::uint8_t* bytes) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// The result's size tells the family: 4 bytes for IPv4 and for a mapped address, 16 for other
// IPv6. Short forms such as 127.1 are refused, and so is a zone, since '%' is no hex digit.
std::optional<std::vector<std::uint8_t>> AddressBytes(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    const auto quad = DottedQuad(text);
    if (!quad) return std::nullopt;
    return std::vector<std::uint8_t>(quad->begin(), quad->end());
  }
  const auto bytes = Ipv6Bytes(text);
  if (!bytes) return std::nullopt;
  if (IsMappedIpv4(bytes->data()))
    return std::vector<std::uint8_t>(bytes->begin() + 12, bytes->end());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::string CanonicalAddressText(const std::uint8_t* bytes, std::size_t size) {
  char text[64];
  if (size == 16 && IsMappedIpv4(bytes)) return CanonicalAddressText(bytes + 12, 4);
  if (size == 4) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
  }
  unsigned groups[8];
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // The longest run of two or more zero groups, the first of equal ones, becomes "::".
  std::size_t bestStart = 8, bestLength = 1;
  // bestLength starts at 1 and must be exceeded, so a single zero group stays "0" and the first of
  // equal runs wins. A bestStart still at 8 means no run, and the loop below never meets it.
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      // The loop's own step adds the last group of the run.
      i += bestLength - 1;
      continue;
    }
    // After "::" no further colon is due. 2001:db8::7 has its run at groups 2 to 6: "2001:db8",
    // then "::", then "7".
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(text, sizeof text, "%x", groups[i]);
    out += text;
  }
  return out;
}

std::optional<std::string> CanonicalNumericHost(std::string_view host) {
  if (host.find(':') == std::string_view::npos) {
    const auto bytes = Ipv4Bytes(host);
    if (!bytes) return std::nullopt;
    return CanonicalAddressText(bytes->data(), 4);
  }
  const std::size_t zone = host.find('%');
  const auto bytes = Ipv6Bytes(host.substr(0, zone));
  if (!bytes) return std::nullopt;
  std::string text = CanonicalAddressText(bytes->data(), 16);
  // The zone stays in the text, as the same link-local address on two interfaces can be two
  // devices.
  if (zone != std::string_view::npos) text.append("%").append(Lowered(host.substr(zone + 1)));
  return text;
}

std::string AddressIdentity(const std::string& host, unsigned port) {
  const std::optional<std::string> numeric = CanonicalNumericHost(host);
  // Piece by piece: a text + std::string chain sets off a false -Wrestrict in GCC 12.
  std::string identity = "tcp ";
  identity.append(numeric ? *numeric : Lowered(host)).append(" ").append(std::to_string(port));
  return identity;
}

/*
 * Recognises and takes apart the network names a device may be given. One function only asks
 * whether a name has the form of an address, so that a misspelt one can still be reported as such;
 * the other strips the scheme, splits host from port and checks each, stopping at the first fault
 * with its reason. The text alone is judged: nothing is looked up or connected to, and no state is
 * kept between calls.
 */
#include "platform/network_address.h"

#include <cctype>

namespace {

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// A host name (RFC 1123 letters, digits, '-', '.') or an IPv4 address.
bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    // The cast matters: isalnum is undefined for a negative char, which a UTF-8 byte can be.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return host.front() != '-' && host.front() != '.';
}

// An IPv6 address, with a zone after '%' (fe80::1%eth0) as link-local addresses have.
bool IsIpv6Text(const std::string& host) {
  // 45 for the address, 16 for '%' and a zone of up to 15; each part is measured again below.
  if (host.empty() || host.size() > 45 + 16) return false;
  const std::size_t zone = host.find('%');
  // Without a '%', zone is npos and this takes the whole text.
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

bool LooksLikeNetworkAddress(const std::string& name) {
  const std::size_t scheme = name.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (std::size_t at = 0; at < scheme; ++at) {
    if (std::isalnum(static_cast<unsigned char>(name[at])) == 0) return false;
  }
  return true;
}

std::optional<NetworkAddress> ParseNetworkAddress(const std::string& name, std::string& error) {
  NetworkAddress address;
  address.Text = name;
  std::string rest;
  // Schemes match in lower case only; each substr below skips exactly the prefix's length.
  if (StartsWith(name, "rfc2217://")) {
    address.What = NetworkAddress::Kind::Rfc2217;
    rest = name.substr(10);
  } else if (StartsWith(name, "tcp://")) {
    address.What = NetworkAddress::Kind::Raw;
    rest = name.substr(6);
  } else if (StartsWith(name, "socket://")) {
    address.What = NetworkAddress::Kind::Raw;
    rest = name.substr(9);
  } else {
    error = "an address is rfc2217://HOST:PORT or tcp://HOST:PORT";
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
    // The size is tested before the index, so "[::1]" with nothing after it is refused, not read
    // past.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      error = "an IPv6 address is written in brackets and followed by :PORT ([::1]:7000)";
      return std::nullopt;
    }
    address.Host = rest.substr(1, close - 1);
    if (!IsIpv6Text(address.Host)) {
      error = "not an IPv6 address in the brackets";
      return std::nullopt;
    }
    // For "[::1]:7000" close is 4, the host "::1" and colon 5.
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) {
      error = "the address has no :PORT";
      return std::nullopt;
    }
    address.Host = rest.substr(0, colon);
    // "::1:7000" splits at its last colon and leaves "::1", which gets this clearer message before
    // IsHostName would refuse it.
    if (address.Host.find(':') != std::string::npos) {
      error = "an IPv6 address is written in brackets ([::1]:7000)";
      return std::nullopt;
    }
    if (!IsHostName(address.Host)) {
      error = "not a host name or IPv4 address: the host is letters, digits, '-' and '.'";
      return std::nullopt;
    }
  }
  const std::string port = rest.substr(colon + 1);
  // Length and digits are checked first, so stoul cannot throw: at most 99999 reaches it. "00080"
  // passes as 80.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) == 0 ||
      std::stoul(port) > 65535) {
    error = "the port is a number from 1 to 65535";
    return std::nullopt;
  }
  address.Port = static_cast<unsigned>(std::stoul(port));
  return address;
}

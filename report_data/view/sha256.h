// SHA-256 (FIPS 180-4), for the hashes of the view's own script and style in its
// Content-Security-Policy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<std::uint8_t, 32> Sha256(std::string_view bytes);
// As a Content-Security-Policy source: 'sha256-<base64>'.
std::string CspHashSource(std::string_view bytes);

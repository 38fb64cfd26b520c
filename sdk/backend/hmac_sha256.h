// SPDX-License-Identifier: MIT
// SHA-256 and HMAC-SHA256 for signing backend requests (self-contained, no crypto library).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora::sdk {

std::array<std::uint8_t, 32> Sha256(std::string_view data);
std::array<std::uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);
// Lower-case hex of HMAC-SHA256(key, message).
std::string HmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace kelvora::sdk

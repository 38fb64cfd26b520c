// SPDX-License-Identifier: MIT
// UTF-8 text helpers shared by the engine and the game: case folding for the
// Latin scripts (Vietnamese included) and number formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::text {

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view s);
std::string EncodeUtf8(std::u32string_view s);

char32_t ToLower(char32_t c);
char32_t ToUpper(char32_t c);
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// Rounds half away from zero and joins groups of three digits with `separator`:
// 1234567.5 -> "1,234,568".
std::string FormatGrouped(double value, std::string_view separator);

std::string Trim(std::string_view s);
std::vector<std::string> Split(std::string_view s, char separator);

}  // namespace engine::text

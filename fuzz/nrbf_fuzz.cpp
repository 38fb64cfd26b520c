// SPDX-License-Identifier: MIT
// libFuzzer target for the list store reader: any input must decode or fail cleanly, and
// whatever decodes must survive a write and a second read unchanged.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "engine/serial/nrbf.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

void CheckRoundTrip(const engine::serial::StringList& list) {
  const auto again = engine::serial::Decode(engine::serial::EncodeStringList(list.items));
  const auto* copy = std::get_if<engine::serial::StringList>(&again);
  if (copy == nullptr || *copy != list) Broken();
}

void CheckRoundTrip(const engine::serial::SingleArrayList& list) {
  const auto again = engine::serial::Decode(engine::serial::EncodeSingleArrayList(list.items));
  const auto* copy = std::get_if<engine::serial::SingleArrayList>(&again);
  if (copy == nullptr || copy->items.size() != list.items.size()) Broken();
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(copy->items[i]) !=
        std::bit_cast<std::uint32_t>(list.items[i])) {
      Broken();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = engine::serial::Decode(std::span(data, size));
  if (const auto* error = std::get_if<engine::serial::DecodeError>(&result)) {
    if (error->reason.empty() || error->offset > size) Broken();
  } else if (const auto* strings = std::get_if<engine::serial::StringList>(&result)) {
    CheckRoundTrip(*strings);
  } else {
    CheckRoundTrip(std::get<engine::serial::SingleArrayList>(result));
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// The list store's file format: [MS-NRBF] (.NET BinaryFormatter) images of a List<string> or of an
// ArrayList of boxed floats, written byte-for-byte as .NET writes them and read back strictly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace engine::serial {

// System.Collections.Generic.List`1[[System.String, mscorlib, ...]]
struct StringList {
  std::vector<std::string> items;  // UTF-8
  bool operator==(const StringList&) const = default;
};

// System.Collections.ArrayList whose items are boxed System.Single. No operator==: NaN items would
// make a value comparison lie; compare bit patterns instead.
struct SingleArrayList {
  std::vector<float> items;
};

struct DecodeError {
  std::string reason;
  std::size_t offset = 0;  // where in the input the reader gave up
};

// Exactly one alternative holds: the error, or the shape the bytes turned out to be.
using DecodeResult = std::variant<DecodeError, StringList, SingleArrayList>;

// Both writers lay the list out as .NET does for a list filled by Add() one item at a time from
// empty: capacity 0, 4, 8, 16..., _version = the number of items, the spare slots as merged null
// records. Strings that are not valid UTF-8 have each offending byte replaced by U+FFFD, since a
// .NET string cannot carry them and the reader refuses them.
std::vector<std::uint8_t> EncodeStringList(std::span<const std::string> items);
std::vector<std::uint8_t> EncodeSingleArrayList(std::span<const float> items);

// Never throws and never allocates more than the input could describe. Bytes after the
// MessageEnd record are ignored: an older, longer file may have been overwritten in place.
DecodeResult Decode(std::span<const std::uint8_t> bytes);

}  // namespace engine::serial

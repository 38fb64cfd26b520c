// SPDX-License-Identifier: MIT
// The list store's [MS-NRBF] images: exact bytes against fixtures written by hand from the
// format, round trips, the variants .NET may write, and damaged or hostile input.
#include "engine/serial/nrbf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace engine::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// One piece of a hand-written image: raw byte values, or ASCII text for the names.
struct Piece {
  Bytes bytes;
  Piece(std::initializer_list<int> values) {
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  }
  Piece(const char* text) : Piece(std::string_view(text)) {}
  Piece(std::string_view text) : bytes(text.begin(), text.end()) {}
  Piece(const Bytes& b) : bytes(b) {}
};

Bytes Cat(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// Little-endian int32, for values too awkward to spell byte by byte.
Piece I32(std::uint32_t v) {
  return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
          static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)};
}

// SerializationHeaderRecord: record type 0, RootId 1, HeaderId -1, MajorVersion 1, MinorVersion 0.
const Bytes kHeader = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr std::string_view kListName =
    "System.Collections.Generic.List`1[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089]]";

// The three member names, each a LengthPrefixedString.
// clang-format off
const Bytes kMemberNames = Cat({{0x03, 0x00, 0x00, 0x00},  // MemberCount 3
                                {0x06}, "_items", {0x05}, "_size", {0x08}, "_version"});

// SystemClassWithMembersAndTypes (4) for List<string>, up to its member values.
Bytes StringListClass(std::string_view name) {
  return Cat({{0x04},                           // record type
              {0x01, 0x00, 0x00, 0x00},         // ObjectId 1: the root
              {static_cast<int>(name.size())},  // name length (all names here are < 128)
              name,
              kMemberNames,
              {0x06, 0x00, 0x00},  // BinaryTypeEnum: StringArray, Primitive, Primitive
              {0x08, 0x08}});      // PrimitiveTypeEnum Int32 for _size and _version
}
const Bytes kStringListClass = StringListClass(kListName);

// The same for ArrayList; its _items is object[], BinaryTypeEnum ObjectArray (5).
const Bytes kArrayListClass = Cat({{0x04}, {0x01, 0x00, 0x00, 0x00},
                                   {0x1C}, "System.Collections.ArrayList",  // 28 bytes
                                   kMemberNames, {0x05, 0x00, 0x00}, {0x08, 0x08}});
// clang-format on

// Member values: _items as MemberReference (9) to object 2, then _size and _version.
Piece Members(std::uint32_t size, std::uint32_t version) {
  return Cat({{0x09, 0x02, 0x00, 0x00, 0x00}, I32(size), I32(version)});
}

// Head of the array record holding the items: ArraySingleString (17) or ArraySingleObject (16),
// ObjectId 2, Length = capacity.
Piece StringArray(std::uint32_t capacity) {
  return Cat({{0x11, 0x02, 0x00, 0x00, 0x00}, I32(capacity)});
}
Piece ObjectArray(std::uint32_t capacity) {
  return Cat({{0x10, 0x02, 0x00, 0x00, 0x00}, I32(capacity)});
}

constexpr int kMessageEnd = 0x0B;

std::string Describe(const DecodeResult& r) {
  if (const auto* e = std::get_if<DecodeError>(&r)) {
    return "error at " + std::to_string(e->offset) + ": " + e->reason;
  }
  return std::holds_alternative<StringList>(r) ? "a string list" : "a float list";
}

std::vector<std::string> DecodeStrings(const Bytes& bytes) {
  const DecodeResult r = Decode(bytes);
  const auto* list = std::get_if<StringList>(&r);
  EXPECT_NE(list, nullptr) << Describe(r);
  return list ? list->items : std::vector<std::string>{};
}

std::vector<std::uint32_t> DecodeSingleBits(const Bytes& bytes) {
  const DecodeResult r = Decode(bytes);
  const auto* list = std::get_if<SingleArrayList>(&r);
  EXPECT_NE(list, nullptr) << Describe(r);
  std::vector<std::uint32_t> bits;
  if (list) {
    for (float f : list->items) bits.push_back(std::bit_cast<std::uint32_t>(f));
  }
  return bits;
}

std::vector<float> Floats(const std::vector<std::uint32_t>& bits) {
  std::vector<float> out;
  for (std::uint32_t b : bits) out.push_back(std::bit_cast<float>(b));
  return out;
}

// --- Exact layouts --------------------------------------------------------------------------

struct StringLayoutCase {
  const char* name;
  std::vector<std::string> items;
  Bytes expected;
};

// clang-format off
const std::vector<StringLayoutCase>& StringLayoutCases() {
  static const std::vector<StringLayoutCase> cases = {
      {"Empty",  // new List<string>(): the shared empty array still gets its own record
       {},
       Cat({kHeader, kStringListClass, Members(0, 0), StringArray(0), {kMessageEnd}})},
      {"OneItem",  // first Add() grows the capacity to 4; three spare slots merge into one run
       {"a"},
       Cat({kHeader, kStringListClass, Members(1, 1), StringArray(4),
            {0x06, 0x03, 0x00, 0x00, 0x00, 0x01}, "a",  // BinaryObjectString id 3, length 1
            {0x0D, 0x03},                                // ObjectNullMultiple256, 3 nulls
            {kMessageEnd}})},
      {"OneSpareSlot",  // a lone null is ObjectNull
       {"x", "y", "z"},
       Cat({kHeader, kStringListClass, Members(3, 3), StringArray(4),
            {0x06, 0x03, 0x00, 0x00, 0x00, 0x01}, "x",
            {0x06, 0x04, 0x00, 0x00, 0x00, 0x01}, "y",
            {0x06, 0x05, 0x00, 0x00, 0x00, 0x01}, "z",
            {0x0A},  // ObjectNull
            {kMessageEnd}})},
      {"Full",  // four items fill capacity 4: no null record at all
       {"1", "2", "3", "4"},
       Cat({kHeader, kStringListClass, Members(4, 4), StringArray(4),
            {0x06, 0x03, 0x00, 0x00, 0x00, 0x01}, "1",
            {0x06, 0x04, 0x00, 0x00, 0x00, 0x01}, "2",
            {0x06, 0x05, 0x00, 0x00, 0x00, 0x01}, "3",
            {0x06, 0x06, 0x00, 0x00, 0x00, 0x01}, "4",
            {kMessageEnd}})},
      {"FiveItemsDoubleTheCapacity",
       {"one", "two", "three", "four", "five"},
       Cat({kHeader, kStringListClass, Members(5, 5), StringArray(8),
            {0x06, 0x03, 0x00, 0x00, 0x00, 0x03}, "one",
            {0x06, 0x04, 0x00, 0x00, 0x00, 0x03}, "two",
            {0x06, 0x05, 0x00, 0x00, 0x00, 0x05}, "three",
            {0x06, 0x06, 0x00, 0x00, 0x00, 0x04}, "four",
            {0x06, 0x07, 0x00, 0x00, 0x00, 0x04}, "five",
            {0x0D, 0x03},
            {kMessageEnd}})},
      {"VietnameseAndEmpty",  // lengths count UTF-8 bytes, not characters
       {"Tiếng Việt", "", "Nhạc của tôi"},
       Cat({kHeader, kStringListClass, Members(3, 3), StringArray(4),
            {0x06, 0x03, 0x00, 0x00, 0x00, 0x0E,  // 10 characters, 14 bytes
             0x54, 0x69, 0xE1, 0xBA, 0xBF, 0x6E, 0x67, 0x20, 0x56, 0x69, 0xE1, 0xBB, 0x87, 0x74},
            {0x06, 0x04, 0x00, 0x00, 0x00, 0x00},  // ""
            {0x06, 0x05, 0x00, 0x00, 0x00, 0x11,   // 12 characters, 17 bytes
             0x4E, 0x68, 0xE1, 0xBA, 0xA1, 0x63, 0x20, 0x63, 0xE1, 0xBB, 0xA7, 0x61, 0x20, 0x74,
             0xC3, 0xB4, 0x69},
            {0x0A},
            {kMessageEnd}})},
  };
  return cases;
}

// clang-format on

class StringLayout : public ::testing::TestWithParam<StringLayoutCase> {};

TEST_P(StringLayout, EncodesAsDotNetDoes) {
  EXPECT_EQ(EncodeStringList(GetParam().items), GetParam().expected);
}

TEST_P(StringLayout, DecodesTheDotNetImage) {
  EXPECT_EQ(DecodeStrings(GetParam().expected), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(NrbfStringList, StringLayout, ::testing::ValuesIn(StringLayoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// clang-format off
TEST(NrbfSingleArrayList, EncodesBoxedSinglesWithExactBits) {
  // ArrayList { 0.1f, -0.0f, NaN }: each item is MemberPrimitiveTyped (8), Single (11), 4 bytes LE.
  const Bytes expected =
      Cat({kHeader, kArrayListClass, Members(3, 3), ObjectArray(4),
           {0x08, 0x0B, 0xCD, 0xCC, 0xCC, 0x3D},  // 0.1f = 0x3DCCCCCD
           {0x08, 0x0B, 0x00, 0x00, 0x00, 0x80},  // -0.0f
           {0x08, 0x0B, 0x00, 0x00, 0xC0, 0xFF},  // .NET's float.NaN = 0xFFC00000
           {0x0A},
           {kMessageEnd}});
  const std::vector<std::uint32_t> bits = {0x3DCCCCCD, 0x80000000, 0xFFC00000};
  EXPECT_EQ(EncodeSingleArrayList(Floats(bits)), expected);
  EXPECT_EQ(DecodeSingleBits(expected), bits);
}
// clang-format on

TEST(NrbfSingleArrayList, EmptyListKeepsAnEmptyObjectArray) {
  const Bytes expected =
      Cat({kHeader, kArrayListClass, Members(0, 0), ObjectArray(0), {kMessageEnd}});
  EXPECT_EQ(EncodeSingleArrayList({}), expected);
  EXPECT_TRUE(DecodeSingleBits(expected).empty());
}

// Capacity after n Add() calls and the null record that fills the spare slots. Offsets in the
// float image are fixed: _size at 87, _version at 91, the array length at 100, items from 104.
struct CapacityCase {
  std::size_t count;
  std::uint32_t capacity;
  Bytes null_run;
};

class Capacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, GrowsLikeDotNetAndMergesTheSpareSlots) {
  const CapacityCase& c = GetParam();
  std::vector<std::uint32_t> bits;
  for (std::size_t i = 0; i < c.count; ++i)
    bits.push_back(0x3F800000u + static_cast<std::uint32_t>(i));
  const Bytes out = EncodeSingleArrayList(Floats(bits));

  ASSERT_EQ(out.size(), 104 + 6 * c.count + c.null_run.size() + 1);
  const auto at = [&](std::size_t offset) {
    return Bytes(out.begin() + offset, out.begin() + offset + 4);
  };
  EXPECT_EQ(at(87), I32(static_cast<std::uint32_t>(c.count)).bytes) << "_size";
  EXPECT_EQ(at(91), I32(static_cast<std::uint32_t>(c.count)).bytes) << "_version";
  EXPECT_EQ(at(100), I32(c.capacity).bytes) << "capacity";
  EXPECT_EQ(Bytes(out.end() - 1 - static_cast<std::ptrdiff_t>(c.null_run.size()), out.end() - 1),
            c.null_run);
  EXPECT_EQ(out.back(), kMessageEnd);
  EXPECT_EQ(DecodeSingleBits(out), bits);
}

INSTANTIATE_TEST_SUITE_P(
    NrbfSingleArrayList, Capacity,
    ::testing::Values(CapacityCase{0, 0, {}}, CapacityCase{1, 4, {0x0D, 0x03}},
                      CapacityCase{3, 4, {0x0A}}, CapacityCase{4, 4, {}},
                      CapacityCase{5, 8, {0x0D, 0x03}}, CapacityCase{8, 8, {}},
                      CapacityCase{9, 16, {0x0D, 0x07}}, CapacityCase{17, 32, {0x0D, 0x0F}},
                      // 255 nulls still fit ObjectNullMultiple256; 256 need ObjectNullMultiple.
                      CapacityCase{257, 512, {0x0D, 0xFF}},
                      CapacityCase{768, 1024, {0x0E, 0x00, 0x01, 0x00, 0x00}},
                      CapacityCase{513, 1024, {0x0E, 0xFF, 0x01, 0x00, 0x00}}),
    [](const auto& info) { return "Count" + std::to_string(info.param.count); });

TEST(NrbfSingleArrayList, KeepsEveryBitPattern) {
  const std::vector<std::uint32_t> bits = {
      0x3DCCCCCD,  // 0.1f
      0x80000000,  // -0
      0x00000000,  // +0
      0x7FC00000,  // quiet NaN
      0xFFC00000,  // negative quiet NaN, what .NET's float.NaN is
      0x7FA00001,  // signalling NaN with payload
      0x7F800000,  // +inf
      0xFF800000,  // -inf
      0x00000001,  // smallest denormal
      0x7F7FFFFF,  // float max
  };
  EXPECT_EQ(DecodeSingleBits(EncodeSingleArrayList(Floats(bits))), bits);
}

// A single string of the given byte length; in the List<string> image its length prefix
// starts at byte 208 (header 17, class record 164, members 13, array head 9, item id 5).
struct LengthCase {
  std::size_t length;
  Bytes prefix;  // 7-bit encoded, low group first
};

class LongString : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LongString, UsesSevenBitLengthPrefix) {
  const LengthCase& c = GetParam();
  std::string s;
  for (std::size_t i = 0; i < c.length; ++i) s.push_back(static_cast<char>('a' + i % 26));
  const std::vector<std::string> items = {s};
  const Bytes out = EncodeStringList(items);

  ASSERT_EQ(out.size(), 208 + c.prefix.size() + c.length + 3);
  EXPECT_EQ(Bytes(out.begin() + 203, out.begin() + 208), Bytes({0x06, 0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ(
      Bytes(out.begin() + 208, out.begin() + 208 + static_cast<std::ptrdiff_t>(c.prefix.size())),
      c.prefix);
  EXPECT_EQ(Bytes(out.end() - 3, out.end()), Bytes({0x0D, 0x03, kMessageEnd}));
  EXPECT_EQ(DecodeStrings(out), items);
}

INSTANTIATE_TEST_SUITE_P(NrbfStringList, LongString,
                         ::testing::Values(LengthCase{127, {0x7F}}, LengthCase{128, {0x80, 0x01}},
                                           LengthCase{300, {0xAC, 0x02}},
                                           LengthCase{16383, {0xFF, 0x7F}},
                                           LengthCase{16384, {0x80, 0x80, 0x01}},
                                           LengthCase{2097152, {0x80, 0x80, 0x80, 0x01}}),
                         [](const auto& info) {
                           return "Bytes" + std::to_string(info.param.length);
                         });

TEST(NrbfStringList, RoundTripsAwkwardText) {
  const std::vector<std::string> items = {"",
                                          "plain",
                                          "Tiếng Việt có dấu",
                                          "🎵 4-byte sequences 🎶",
                                          std::string("nul\0inside", 10),
                                          std::string(1000, 'x'),
                                          "",
                                          "plain"};  // repeats are written as separate strings
  EXPECT_EQ(DecodeStrings(EncodeStringList(items)), items);
}

TEST(NrbfStringList, RoundTripsManyItems) {
  std::vector<std::string> items;
  for (int i = 0; i < 3000; ++i) items.push_back("song-" + std::to_string(i));
  EXPECT_EQ(DecodeStrings(EncodeStringList(items)), items);
}

TEST(NrbfStringList, ReplacesBytesThatAreNotUtf8) {
  // .NET strings cannot hold these, and the reader would refuse the file, so the writer
  // substitutes U+FFFD (EF BF BD) per offending byte and leaves valid sequences alone.
  const std::vector<std::string> items = {"ok\xFFok", "\xC3", "\xED\xA0\x80", "é\xC0\xAF€"};
  const std::vector<std::string> expected = {"ok\xEF\xBF\xBDok", "\xEF\xBF\xBD",
                                             "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                                             "é\xEF\xBF\xBD\xEF\xBF\xBD€"};
  EXPECT_EQ(DecodeStrings(EncodeStringList(items)), expected);
}

// --- What else .NET (or an older build of it) may have written -----------------------------

struct AcceptCase {
  const char* name;
  Bytes image;
  std::vector<std::string> items;
};

class AcceptsDotNetVariant : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptsDotNetVariant, Decodes) {
  EXPECT_EQ(DecodeStrings(GetParam().image), GetParam().items);
}

// clang-format off
const Bytes kItemA = Cat({{0x06, 0x03, 0x00, 0x00, 0x00, 0x01}, "a"});

INSTANTIATE_TEST_SUITE_P(
    NrbfStringList, AcceptsDotNetVariant,
    ::testing::Values(
        // .NET 2.0-3.5 names the older mscorlib; the name is the same length.
        AcceptCase{"Mscorlib2",
                   Cat({kHeader,
                        {0x04, 0x01, 0x00, 0x00, 0x00, 0x7F},
                        "System.Collections.Generic.List`1[[System.String, mscorlib, "
                        "Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]",
                        {0x03, 0x00, 0x00, 0x00, 0x06},
                        "_items",
                        {0x05},
                        "_size",
                        {0x08},
                        "_version",
                        {0x06, 0x00, 0x00, 0x08, 0x08},
                        {0x09, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00},
                        {0x11, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00},
                        kItemA,
                        {0x06, 0x04, 0x00, 0x00, 0x00, 0x02},
                        "bc",
                        {0x0D, 0x02, kMessageEnd}}),
                   {"a", "bc"}},
        AcceptCase{"MscorlibWithoutVersion",
                   Cat({kHeader,
                        StringListClass("System.Collections.Generic.List`1[[System.String, mscorlib]]"),
                        Members(1, 1), StringArray(1), kItemA, {kMessageEnd}}),
                   {"a"}},
        // The same string instance added twice: the second is a MemberReference to id 3.
        AcceptCase{"SharedString",
                   Cat({kHeader, kStringListClass, Members(3, 3), StringArray(4), kItemA,
                        {0x09, 0x03, 0x00, 0x00, 0x00},
                        {0x06, 0x04, 0x00, 0x00, 0x00, 0x01}, "b",
                        {0x09, 0x03, 0x00, 0x00, 0x00}, {kMessageEnd}}),
                   {"a", "a", "b"}},
        // Three spare slots as single ObjectNull records, ...
        AcceptCase{"NullsOneByOne",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(4), kItemA,
                        {0x0A, 0x0A, 0x0A, kMessageEnd}}),
                   {"a"}},
        // ... as ObjectNullMultiple with an int32 count, ...
        AcceptCase{"NullsAsInt32Run",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(4), kItemA,
                        {0x0E, 0x03, 0x00, 0x00, 0x00, kMessageEnd}}),
                   {"a"}},
        // ... or mixed.
        AcceptCase{"NullsMixed",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(4), kItemA,
                        {0x0D, 0x01, 0x0A, 0x0E, 0x01, 0x00, 0x00, 0x00, kMessageEnd}}),
                   {"a"}},
        // A huge spare capacity in five bytes: must not cost a slot of memory per null.
        AcceptCase{"HugeNullRun",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(0x7FFFFFFF), kItemA,
                        {0x0E, 0xFE, 0xFF, 0xFF, 0x7F, kMessageEnd}}),
                   {"a"}},
        // The general array record instead of ArraySingleString: Single (0), rank 1, length 2,
        // item type String (1).
        AcceptCase{"BinaryArray",
                   Cat({kHeader, kStringListClass, Members(1, 1),
                        {0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
                        {0x02, 0x00, 0x00, 0x00, 0x01}, kItemA, {0x0A, kMessageEnd}}),
                   {"a"}},
        // What a slot past _size holds is not part of the list.
        AcceptCase{"StaleSlotPastSize",
                   Cat({kHeader, kStringListClass, Members(1, 2), StringArray(4), kItemA,
                        {0x06, 0x04, 0x00, 0x00, 0x00, 0x05}, "stale", {0x0D, 0x02, kMessageEnd}}),
                   {"a"}},
        // A shorter file written over a longer one leaves the old tail after MessageEnd.
        AcceptCase{"BytesAfterMessageEnd",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(4), kItemA,
                        {0x0D, 0x03, kMessageEnd}, {0x06, 0x04, 0x00, 0xFF, 0x00, 0x2A, 0x0B}}),
                   {"a"}},
        // Ids need not be small or positive; these live outside the reader's flat id table.
        AcceptCase{"LargeAndNegativeIds",
                   Cat({kHeader, kStringListClass,
                        {0x09}, I32(0x40000000), I32(3), I32(3),  // _items -> 0x40000000
                        {0x11}, I32(0x40000000), I32(4),
                        {0x06}, I32(0xFFFFFFF9), {0x01}, "n",    // id -7
                        {0x06}, I32(0x7FFFFFFF), {0x01}, "m",
                        {0x09}, I32(0x7FFFFFFF),
                        {0x0A, kMessageEnd}}),
                   {"n", "m", "m"}},
        // Any record order is valid: here the string an item refers to comes after the array,
        // and a 7-bit length is written in five bytes (non-minimal) - .NET reads both.
        AcceptCase{"ForwardReferenceAndLongLengthPrefix",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(1),
                        {0x09, 0x05, 0x00, 0x00, 0x00},
                        {0x06, 0x05, 0x00, 0x00, 0x00, 0x82, 0x80, 0x80, 0x80, 0x00}, "hi",
                        {kMessageEnd}}),
                   {"hi"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NrbfSingleArrayList, AcceptsBinaryArrayOfObjectsAndNullForms) {
  // BinaryArray, Single, rank 1, length 4, item type Object (2); one float, then 3 nulls
  // written as 1 + 2.
  const Bytes image = Cat({kHeader, kArrayListClass, Members(1, 1),
                           {0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
                           {0x04, 0x00, 0x00, 0x00, 0x02},
                           {0x08, 0x0B, 0x00, 0x00, 0x80, 0xBF},  // -1.0f
                           {0x0A, 0x0D, 0x02, kMessageEnd}});
  EXPECT_EQ(DecodeSingleBits(image), std::vector<std::uint32_t>{0xBF800000});
}

// clang-format on

// --- Refusals --------------------------------------------------------------------------------

struct RejectCase {
  const char* name;
  Bytes image;
  const char* reason;  // a part of the reason text that pins the fault down
};

class Rejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Rejects, WithReason) {
  const RejectCase& c = GetParam();
  const DecodeResult r = Decode(c.image);
  const auto* error = std::get_if<DecodeError>(&r);
  ASSERT_NE(error, nullptr) << Describe(r);
  EXPECT_THAT(error->reason, HasSubstr(c.reason));
  EXPECT_LE(error->offset, c.image.size());
}

// A valid List<string> image of one item and capacity 4, with one part replaced at a time.
Bytes OneItemList(Piece members = Members(1, 1),
                  Piece array = Cat({StringArray(4), kItemA, {0x0D, 0x03}}),
                  Piece cls = kStringListClass) {
  return Cat({kHeader, cls, members, array, {kMessageEnd}});
}

TEST(NrbfRejects, BaseImageOfTheRefusalsIsValid) {
  EXPECT_EQ(DecodeStrings(OneItemList()), std::vector<std::string>{"a"});
}

// The one-item list with another RootId in its header (bytes 1-4).
Bytes WithRootId(std::uint32_t id) {
  Bytes image = OneItemList();
  const Bytes root = I32(id).bytes;
  std::copy(root.begin(), root.end(), image.begin() + 1);
  return image;
}

// clang-format off
const Bytes kListHeadOf2 = Cat({kHeader, kStringListClass, Members(2, 2), StringArray(4)});

INSTANTIATE_TEST_SUITE_P(
    Nrbf, Rejects,
    ::testing::Values(
        RejectCase{"EmptyInput", {}, "truncated"},
        RejectCase{"NotAStream", Cat({{0x04}, kStringListClass}), "not a BinaryFormatter stream"},
        RejectCase{"FormatVersion2",
                   Cat({{0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00},
                        kStringListClass}),
                   "unsupported format version 2.0"},
        RejectCase{"UnknownRecord", Cat({kHeader, {0x2A}}), "unsupported record type 42"},
        RejectCase{"MethodCall", Cat({kHeader, {0x15, 0x00, 0x00, 0x00, 0x00}}),
                   "unsupported record type 21"},
        RejectCase{"BinaryLibrary", Cat({kHeader, {0x0C, 0x03, 0x00, 0x00, 0x00, 0x01}, "x"}),
                   "unsupported record type 12"},
        RejectCase{"NoMessageEnd", Cat({kHeader, kStringListClass, Members(0, 0), StringArray(0)}),
                   "no MessageEnd"},
        RejectCase{"RootMissing", WithRootId(5), "root object 5 missing"},
        RejectCase{"RootIsAString", WithRootId(3), "root object is not a list"},
        RejectCase{"TwoClassRecords",
                   Cat({kHeader, kStringListClass, Members(0, 0), kStringListClass, Members(0, 0)}),
                   "more than one class record"},

        // Class record
        RejectCase{"ListOfInt",
                   OneItemList(Members(1, 1), Cat({StringArray(4), kItemA, {0x0D, 0x03}}),
                               StringListClass("System.Collections.Generic.List`1[[System.Int32, "
                                               "mscorlib, Version=4.0.0.0]]")),
                   "unsupported class"},
        RejectCase{"ListFromAnotherLibrary",
                   OneItemList(Members(1, 1), Cat({StringArray(4), kItemA, {0x0D, 0x03}}),
                               StringListClass("System.Collections.Generic.List`1[[System.String, "
                                               "mscorlibX, Version=4.0.0.0]]")),
                   "unsupported class"},
        RejectCase{"ListOfNestedGeneric",
                   OneItemList(Members(1, 1), Cat({StringArray(4), kItemA, {0x0D, 0x03}}),
                               StringListClass("System.Collections.Generic.List`1[[System.String, "
                                               "mscorlib, X=[[Y]]]]")),
                   "unsupported class"},
        RejectCase{"AbsurdMemberCount",
                   Cat({kHeader, {0x04, 0x01, 0x00, 0x00, 0x00, 0x1C}, "System.Collections.ArrayList",
                        {0xFF, 0xFF, 0xFF, 0x7F}}),
                   "expected 3 members, found 2147483647"},
        RejectCase{"NegativeMemberCount",
                   Cat({kHeader, {0x04, 0x01, 0x00, 0x00, 0x00, 0x1C}, "System.Collections.ArrayList",
                        {0xFF, 0xFF, 0xFF, 0xFF}}),
                   "negative member count"},
        RejectCase{"WrongMemberName",
                   Cat({kHeader, {0x04, 0x01, 0x00, 0x00, 0x00, 0x1C}, "System.Collections.ArrayList",
                        {0x03, 0x00, 0x00, 0x00, 0x06}, "_items", {0x05}, "_SIZE"}),
                   "expected member _size"},
        RejectCase{"SizeTypedInt64",
                   Cat({kHeader, {0x04, 0x01, 0x00, 0x00, 0x00, 0x1C}, "System.Collections.ArrayList",
                        kMemberNames, {0x05, 0x00, 0x00, 0x09, 0x08}}),
                   "unexpected member type 9"},
        RejectCase{"StringListWithObjectArrayMember",
                   Cat({kHeader, {0x04, 0x01, 0x00, 0x00, 0x00, 0x7F}, kListName, kMemberNames,
                        {0x05, 0x00, 0x00, 0x08, 0x08}}),
                   "unexpected member type 5"},
        RejectCase{"ItemsInlineNull", OneItemList(Piece{0x0A, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}),
                   "_items is not a reference"},
        RejectCase{"ObjectIdZero",
                   Cat({kHeader, {0x04, 0x00, 0x00, 0x00, 0x00}}), "object id 0"},

        // Lengths and counts
        RejectCase{"StringLengthPastEnd",
                   Cat({kListHeadOf2, {0x06, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, "a"}),
                   "runs past the end"},
        RejectCase{"LengthPrefixOverflow",
                   Cat({kListHeadOf2, {0x06, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}),
                   "length prefix overflows"},
        RejectCase{"SixByteLengthPrefix",
                   Cat({kListHeadOf2, {0x06, 0x03, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}}),
                   "length prefix overflows"},
        RejectCase{"NegativeArrayLength",
                   OneItemList(Members(1, 1), {0x11, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
                   "negative array length"},
        RejectCase{"HugeArrayRunsOut",
                   Cat({kHeader, kStringListClass, Members(1, 1), StringArray(0x7FFFFFFF), kItemA}),
                   "truncated: array item"},
        RejectCase{"HugeSizeOverNulls",
                   OneItemList(Members(0x7FFFFFFF, 1),
                               Cat({StringArray(0x7FFFFFFF), {0x0E, 0xFF, 0xFF, 0xFF, 0x7F}})),
                   "null item within _size"},
        RejectCase{"NullRunOverrunsArray",
                   OneItemList(Members(1, 1), Cat({StringArray(4), kItemA, {0x0D, 0x04}})),
                   "null run overruns"},
        RejectCase{"Int32NullRunOverrunsArray",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), kItemA, {0x0E, 0xFF, 0xFF, 0xFF, 0x7F}})),
                   "null run overruns"},
        RejectCase{"EmptyNullRun",
                   OneItemList(Members(1, 1), Cat({StringArray(4), kItemA, {0x0D, 0x00, 0x0D, 0x03}})),
                   "empty null run"},
        RejectCase{"NegativeNullRun",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), kItemA, {0x0E, 0xFF, 0xFF, 0xFF, 0xFF}})),
                   "negative null run"},
        RejectCase{"SizeBeyondCapacity", OneItemList(Members(5, 5)), "does not fit capacity 4"},
        RejectCase{"NegativeSize", OneItemList(Members(0xFFFFFFFF, 1)), "_size -1 does not fit"},
        RejectCase{"NullWithinSize",
                   OneItemList(Members(3, 3),
                               Cat({StringArray(4), kItemA, {0x0A}, {0x06, 0x04, 0x00, 0x00, 0x00, 0x01}, "b",
                                    {0x0A}})),
                   "null item within _size"},

        // References, ids and cycles
        RejectCase{"ItemsRefersToMissingId",
                   OneItemList(Cat({{0x09, 0x07, 0x00, 0x00, 0x00}, I32(1), I32(1)})),
                   "_items refers to missing object 7"},
        RejectCase{"ItemsRefersToTheList",
                   OneItemList(Cat({{0x09, 0x01, 0x00, 0x00, 0x00}, I32(1), I32(1)})),
                   "_items is not an array"},
        RejectCase{"ItemRefersToItsArray",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x09, 0x02, 0x00, 0x00, 0x00}, {0x0D, 0x03}})),
                   "item 0 is not a string"},
        RejectCase{"ItemRefersToTheList",
                   OneItemList(Members(2, 2),
                               Cat({StringArray(4), kItemA, {0x09, 0x01, 0x00, 0x00, 0x00}, {0x0D, 0x02}})),
                   "item 1 is not a string"},
        RejectCase{"ItemRefersToMissingId",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x09, 0x09, 0x00, 0x00, 0x00}, {0x0D, 0x03}})),
                   "refers to missing object 9"},
        RejectCase{"StringReusesArrayId",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x06, 0x02, 0x00, 0x00, 0x00, 0x01}, "a", {0x0D, 0x03}})),
                   "duplicate object id 2"},
        RejectCase{"StringReusesRootId",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x06, 0x01, 0x00, 0x00, 0x00, 0x01}, "a", {0x0D, 0x03}})),
                   "duplicate object id 1"},
        RejectCase{"TwoStringsOneId",
                   OneItemList(Members(2, 2), Cat({StringArray(4), kItemA, kItemA, {0x0D, 0x02}})),
                   "duplicate object id 3"},
        RejectCase{"TwoStringsOneLargeId",
                   OneItemList(Members(2, 2),
                               Cat({StringArray(4), {0x06}, I32(0x7FFFFFFF), {0x01}, "a", {0x06},
                                    I32(0x7FFFFFFF), {0x01}, "b", {0x0D, 0x02}})),
                   "duplicate object id 2147483647"},
        RejectCase{"TwoArraysOneId",
                   Cat({kHeader, kStringListClass, Members(0, 0), StringArray(0), StringArray(0),
                        {kMessageEnd}}),
                   "duplicate object id 2"},

        // Wrong types
        RejectCase{"StringListOverObjectArray",
                   OneItemList(Members(0, 0), ObjectArray(0)),
                   "_items is not an array of the list's type"},
        RejectCase{"FloatListOverStringArray",
                   Cat({kHeader, kArrayListClass, Members(0, 0), StringArray(0), {kMessageEnd}}),
                   "_items is not an array of the list's type"},
        RejectCase{"PrimitiveInStringArray",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x08, 0x0B, 0x00, 0x00, 0x00, 0x00}, {0x0D, 0x03}})),
                   "primitive in a string array"},
        RejectCase{"ArrayListOfStrings",
                   Cat({kHeader, kArrayListClass, Members(1, 1), ObjectArray(4), kItemA, {0x0D, 0x03},
                        {kMessageEnd}}),
                   "item 0 is not a System.Single"},
        RejectCase{"ArrayListOfDoubles",
                   Cat({kHeader, kArrayListClass, Members(1, 1), ObjectArray(4),
                        {0x08, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, {0x0D, 0x03},
                        {kMessageEnd}}),
                   "unsupported primitive type 6"},
        RejectCase{"ArrayListNullWithinSize",
                   Cat({kHeader, kArrayListClass, Members(2, 2), ObjectArray(4), {0x0A},
                        {0x08, 0x0B, 0x00, 0x00, 0x80, 0x3F}, {0x0A, 0x0A}, {kMessageEnd}}),
                   "null item within _size"},
        RejectCase{"ClassRecordInsideArray",
                   OneItemList(Members(1, 1), Cat({StringArray(4), kStringListClass})),
                   "unsupported record type 4 in an array"},
        RejectCase{"JaggedBinaryArray",
                   OneItemList(Members(1, 1), {0x07, 0x02, 0x00, 0x00, 0x00, 0x01}),
                   "unsupported BinaryArray type 1"},
        RejectCase{"RectangularBinaryArray",
                   OneItemList(Members(1, 1), {0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}),
                   "unsupported array rank 2"},
        RejectCase{"BinaryArrayOfPrimitives",
                   OneItemList(Members(1, 1), {0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                               0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x08}),
                   "unsupported array item type 0"},
        RejectCase{"PrimitiveAtTopLevel", Cat({kHeader, {0x08, 0x0B, 0x00, 0x00, 0x00, 0x00}}),
                   "unsupported record type 8"},

        // Text that is not UTF-8
        RejectCase{"BadContinuation",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x06, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC3, 0x28},
                                    {0x0D, 0x03}})),
                   "invalid UTF-8"},
        RejectCase{"Surrogate",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x06, 0x03, 0x00, 0x00, 0x00, 0x03, 0xED, 0xA0, 0x80},
                                    {0x0D, 0x03}})),
                   "invalid UTF-8"},
        RejectCase{"Overlong",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x06, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC0, 0xAF},
                                    {0x0D, 0x03}})),
                   "invalid UTF-8"},
        RejectCase{"PastU10FFFF",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4),
                                    {0x06, 0x03, 0x00, 0x00, 0x00, 0x04, 0xF4, 0x90, 0x80, 0x80},
                                    {0x0D, 0x03}})),
                   "invalid UTF-8"},
        RejectCase{"SequenceCutByLength",
                   OneItemList(Members(1, 1),
                               Cat({StringArray(4), {0x06, 0x03, 0x00, 0x00, 0x00, 0x02, 0xE1, 0xBA},
                                    {0x0D, 0x03}})),
                   "invalid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// clang-format on

// Every cut of a file ends before its MessageEnd, so no prefix may decode, whatever record
// the cut falls in.
TEST(NrbfRejects, EveryTruncation) {
  std::vector<std::string> strings = {"Tiếng Việt", "", std::string(300, 'z'), "a"};
  Bytes shared = Cat({kHeader,
                      kStringListClass,
                      Members(2, 2),
                      StringArray(4),
                      kItemA,
                      {0x09, 0x03, 0x00, 0x00, 0x00},
                      {0x0E, 0x02, 0x00, 0x00, 0x00},
                      {kMessageEnd}});
  // clang-format off
  const std::vector<Bytes> images = {
      EncodeStringList(strings),
      EncodeSingleArrayList(Floats({0x3DCCCCCD, 0x80000000, 0xFFC00000, 0, 1})),
      shared,
      Cat({kHeader, kArrayListClass, Members(1, 1),
           {0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02},
           {0x08, 0x0B, 0x00, 0x00, 0x80, 0xBF}, {kMessageEnd}}),
  };
  // clang-format on

  for (const Bytes& image : images) {
    ASSERT_FALSE(std::holds_alternative<DecodeError>(Decode(image))) << Describe(Decode(image));
    for (std::size_t n = 0; n < image.size(); ++n) {
      const DecodeResult r = Decode(std::span(image.data(), n));
      const auto* error = std::get_if<DecodeError>(&r);
      ASSERT_NE(error, nullptr) << "prefix of " << n << " of " << image.size() << " bytes decoded";
      EXPECT_LE(error->offset, n);
    }
  }
}

}  // namespace
}  // namespace engine::serial

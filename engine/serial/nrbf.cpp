// SPDX-License-Identifier: MIT
// [MS-NRBF] writer and reader for the two list store shapes; see nrbf.h.
#include "engine/serial/nrbf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace engine::serial {
namespace {

enum class Record : std::uint8_t {
  SerializedStreamHeader = 0,
  SystemClassWithMembersAndTypes = 4,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySingleObject = 16,
  ArraySingleString = 17,
};

enum class BinaryType : std::uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  ObjectArray = 5,
  StringArray = 6,
};

enum class PrimitiveType : std::uint8_t {
  Int32 = 8,
  Single = 11,
};

enum class BinaryArrayType : std::uint8_t { Single = 0 };

// What BinaryFormatter writes for List<string>; the reader accepts other mscorlib versions.
constexpr std::string_view kStringListName =
    "System.Collections.Generic.List`1[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089]]";
constexpr std::string_view kStringListPrefix =
    "System.Collections.Generic.List`1[[System.String, mscorlib";
constexpr std::string_view kArrayListName = "System.Collections.ArrayList";
constexpr std::string_view kMemberNames[] = {"_items", "_size", "_version"};

// BinaryFormatter numbers objects in the order it meets them: the list, its array, then the items.
constexpr std::int32_t kRootId = 1;
constexpr std::int32_t kItemsId = 2;
constexpr std::int32_t kFirstItemId = 3;

// Array.MaxArrayLength: where List<T>/ArrayList stop doubling their capacity.
constexpr std::size_t kMaxCapacity = 0x7FEFFFFF;

constexpr std::size_t kUtf8Replacement = 3;  // EF BF BD

// Length of the well-formed UTF-8 sequence at s[i], or 0 if there is none (overlong forms,
// surrogates and code points past U+10FFFF included, as .NET never produces them).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) return 1;
  const std::size_t left = s.size() - i;
  const auto cont = [&](std::size_t k) { return (at(i + k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    const unsigned char b1 = at(i + 1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned char b1 = at(i + 1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Most list text is ASCII: skip it eight bytes at a time.
    if (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Returns the byte size the string has once sanitised (== s.size() when it is valid).
std::size_t SanitisedUtf8Size(std::string_view s) {
  if (IsValidUtf8(s)) return s.size();
  std::size_t size = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, i);
    size += n == 0 ? kUtf8Replacement : n;
    i += n == 0 ? 1 : n;
  }
  return size;
}

std::size_t SevenBitSize(std::uint32_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

class Writer {
 public:
  explicit Writer(std::size_t expected_size) { out_.reserve(expected_size); }

  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Type(Record r) { Byte(static_cast<std::uint8_t>(r)); }
  void Type(BinaryType t) { Byte(static_cast<std::uint8_t>(t)); }
  void Type(PrimitiveType t) { Byte(static_cast<std::uint8_t>(t)); }

  void Int32(std::int32_t v) { UInt32(static_cast<std::uint32_t>(v)); }
  void UInt32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(v >> shift));
  }

  void SevenBit(std::uint32_t v) {
    while (v >= 0x80) {
      Byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    Byte(static_cast<std::uint8_t>(v));
  }

  // LengthPrefixedString. Callers pass ASCII or text measured by SanitisedUtf8Size.
  void String(std::string_view s, std::size_t sanitised_size) {
    SevenBit(static_cast<std::uint32_t>(sanitised_size));
    if (sanitised_size == s.size()) {
      Append(s);
      return;
    }
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t n = Utf8SequenceLength(s, i);
      if (n == 0) {
        out_.insert(out_.end(), {0xEF, 0xBF, 0xBD});
        ++i;
      } else {
        Append(s.substr(i, n));
        i += n;
      }
    }
  }
  void String(std::string_view ascii) { String(ascii, ascii.size()); }

  // BinaryFormatter merges each run of empty array slots into one record.
  void NullRun(std::size_t count) {
    if (count == 0) return;
    if (count == 1) {
      Type(Record::ObjectNull);
    } else if (count < 256) {
      Type(Record::ObjectNullMultiple256);
      Byte(static_cast<std::uint8_t>(count));
    } else {
      Type(Record::ObjectNullMultiple);
      Int32(static_cast<std::int32_t>(count));
    }
  }

  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  void Append(std::string_view s) {
    if (s.empty()) return;
    const std::size_t at = out_.size();
    out_.resize(at + s.size());
    std::memcpy(out_.data() + at, s.data(), s.size());
  }

  std::vector<std::uint8_t> out_;
};

// The capacity List<T>/ArrayList reach when `count` items are added one by one to a new list.
std::size_t GrownCapacity(std::size_t count) {
  if (count == 0) return 0;
  std::size_t capacity = 4;
  while (capacity < count) capacity *= 2;
  return std::max(std::min(capacity, kMaxCapacity), count);
}

constexpr std::size_t kHeaderSize = 17;
constexpr std::size_t kNullRunMaxSize = 5;

std::size_t ClassRecordSize(std::string_view class_name) {
  std::size_t size =
      1 + 4 + SevenBitSize(static_cast<std::uint32_t>(class_name.size())) + class_name.size() + 4;
  for (std::string_view m : kMemberNames) size += 1 + m.size();
  return size + 3 + 2 + 5 + 4 + 4;
}

void WriteHeaderAndList(Writer& w, std::string_view class_name, BinaryType items_type,
                        std::size_t count) {
  w.Type(Record::SerializedStreamHeader);
  w.Int32(kRootId);
  w.Int32(-1);  // HeaderId: BinaryFormatter writes -1 when there are no remoting headers
  w.Int32(1);   // MajorVersion
  w.Int32(0);   // MinorVersion

  // List<T> and ArrayList live in mscorlib, so no BinaryLibrary record precedes them.
  w.Type(Record::SystemClassWithMembersAndTypes);
  w.Int32(kRootId);
  w.String(class_name);
  w.Int32(3);
  for (std::string_view m : kMemberNames) w.String(m);
  w.Type(items_type);
  w.Type(BinaryType::Primitive);
  w.Type(BinaryType::Primitive);
  w.Type(PrimitiveType::Int32);
  w.Type(PrimitiveType::Int32);

  // Arrays held in fields are always written later and referenced here.
  w.Type(Record::MemberReference);
  w.Int32(kItemsId);
  w.Int32(static_cast<std::int32_t>(count));  // _size
  w.Int32(static_cast<std::int32_t>(count));  // _version: one bump per Add()
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class Kind : std::uint8_t { None, String, List, StringArray, ObjectArray };

struct ObjectEntry {
  Kind kind;
  std::uint32_t index;  // into strings_, arrays_ or 0 for the one class record
};

struct Element {
  enum class Tag : std::uint8_t { Nulls, String, Reference, Single };
  Tag tag;
  std::uint32_t value;  // null count, index into strings_, object id, or float bits
};

struct Array {
  Kind kind;
  std::size_t offset;  // of the array record, for error messages
  std::uint32_t length;
  std::size_t first;  // into elements_
  std::size_t count;
};

enum class Shape : std::uint8_t { StringList, SingleArrayList };

struct ClassRecord {
  Shape shape;
  std::size_t offset;
  std::int32_t items_id;
  std::int32_t size;
};

// Accepts any version, culture and key token of mscorlib, since older .NET writes 2.0.0.0.
bool IsStringListName(std::string_view name) {
  if (!name.starts_with(kStringListPrefix) || !name.ends_with("]]")) return false;
  std::string_view rest = name.substr(kStringListPrefix.size());
  rest.remove_suffix(2);
  if (rest.empty()) return true;
  if (!rest.starts_with(", ")) return false;
  return rest.find_first_of("[]") == std::string_view::npos;
}

std::string Quote(std::string_view s) {
  constexpr std::size_t kMax = 80;
  std::string out = "\"";
  if (s.size() <= kMax) {
    out.append(s);
  } else {
    std::size_t cut = kMax;  // keep the reason valid UTF-8
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    out.append(s.substr(0, cut)).append("...");
  }
  out.append("\"");
  return out;
}

class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> bytes) : in_(bytes) {}

  DecodeResult Run() {
    if (!ParseStream()) return std::move(*error_);
    return Resolve();
  }

 private:
  // Every reader below returns false once error_ is set; the first failure is the one reported.
  bool Fail(std::string reason) { return FailAt(pos_, std::move(reason)); }
  bool FailAt(std::size_t offset, std::string reason) {
    if (!error_) error_ = DecodeError{std::move(reason), offset};
    return false;
  }

  std::size_t Remaining() const { return in_.size() - pos_; }

  bool ReadByte(std::uint8_t& out, const char* what) {
    if (Remaining() < 1) return Fail(std::string("truncated: ") + what);
    out = in_[pos_++];
    return true;
  }

  bool ReadUInt32(std::uint32_t& out, const char* what) {
    if (Remaining() < 4) return Fail(std::string("truncated: ") + what);
    out = static_cast<std::uint32_t>(in_[pos_]) | static_cast<std::uint32_t>(in_[pos_ + 1]) << 8 |
          static_cast<std::uint32_t>(in_[pos_ + 2]) << 16 |
          static_cast<std::uint32_t>(in_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }

  bool ReadInt32(std::int32_t& out, const char* what) {
    std::uint32_t u = 0;
    if (!ReadUInt32(u, what)) return false;
    out = static_cast<std::int32_t>(u);
    return true;
  }

  bool ReadCount(std::uint32_t& out, const char* what) {
    const std::size_t at = pos_;
    std::int32_t v = 0;
    if (!ReadInt32(v, what)) return false;
    if (v < 0) return FailAt(at, std::string("negative ") + what);
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  bool ReadObjectId(std::int32_t& out, const char* what) {
    const std::size_t at = pos_;
    if (!ReadInt32(out, what)) return false;
    if (out == 0) return FailAt(at, std::string("object id 0 in ") + what);
    return true;
  }

  // LengthPrefixedString: a 7-bit encoded byte count of at most five bytes, then UTF-8.
  bool ReadString(std::string_view& out, const char* what) {
    const std::size_t at = pos_;
    std::uint32_t length = 0;
    for (int i = 0;; ++i) {
      std::uint8_t b = 0;
      if (!ReadByte(b, what)) return false;
      if (i == 4 && b > 0x07) return FailAt(at, std::string("length prefix overflows in ") + what);
      length |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    if (length > Remaining()) {
      return FailAt(at, std::string("length ") + std::to_string(length) +
                            " runs past the end of the input in " + what);
    }
    out = std::string_view(reinterpret_cast<const char*>(in_.data() + pos_), length);
    if (!IsValidUtf8(out)) return FailAt(pos_, std::string("invalid UTF-8 in ") + what);
    pos_ += length;
    return true;
  }

  // BinaryFormatter numbers objects 1, 2, 3..., so ids up to the input size go in a flat table;
  // that bound keeps the table proportional to the input whatever ids it claims.
  bool Register(std::int32_t id, std::size_t at, ObjectEntry entry) {
    bool fresh;
    if (id > 0 && static_cast<std::size_t>(id) <= in_.size()) {
      const auto slot = static_cast<std::size_t>(id);
      if (slot >= dense_.size())
        dense_.resize(std::max(slot + 1, 2 * dense_.size()), ObjectEntry{Kind::None, 0});
      fresh = dense_[slot].kind == Kind::None;
      if (fresh) dense_[slot] = entry;
    } else {
      fresh = sparse_.emplace(id, entry).second;
    }
    if (!fresh) return FailAt(at, "duplicate object id " + std::to_string(id));
    return true;
  }

  bool ParseStream() {
    std::uint8_t type = 0;
    if (!ReadByte(type, "header")) return false;
    if (type != static_cast<std::uint8_t>(Record::SerializedStreamHeader)) {
      return FailAt(0, "not a BinaryFormatter stream (no SerializationHeaderRecord)");
    }
    std::int32_t header_id = 0, major = 0, minor = 0;
    if (!ReadInt32(root_id_, "header") || !ReadInt32(header_id, "header") ||
        !ReadInt32(major, "header") || !ReadInt32(minor, "header")) {
      return false;
    }
    if (major != 1 || minor != 0) {
      return FailAt(
          9, "unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
    }
    for (;;) {
      const std::size_t at = pos_;
      if (!ReadByte(type, "no MessageEnd record")) return false;
      switch (static_cast<Record>(type)) {
        case Record::MessageEnd:
          return true;  // anything after it is not ours
        case Record::SystemClassWithMembersAndTypes:
          if (!ParseClass(at)) return false;
          break;
        case Record::BinaryObjectString: {
          std::uint32_t index = 0;
          if (!ParseObjectString(at, index)) return false;
          break;
        }
        case Record::ArraySingleString:
          if (!ParseSingleArray(at, Kind::StringArray)) return false;
          break;
        case Record::ArraySingleObject:
          if (!ParseSingleArray(at, Kind::ObjectArray)) return false;
          break;
        case Record::BinaryArray:
          if (!ParseBinaryArray(at)) return false;
          break;
        default:
          return FailAt(at, "unsupported record type " + std::to_string(type));
      }
    }
  }

  bool ParseClass(std::size_t at) {
    if (class_) return FailAt(at, "more than one class record");
    std::int32_t id = 0;
    std::string_view name;
    std::uint32_t member_count = 0;
    if (!ReadObjectId(id, "class record") || !ReadString(name, "class name")) return false;
    Shape shape;
    BinaryType items_type;
    if (IsStringListName(name)) {
      shape = Shape::StringList;
      items_type = BinaryType::StringArray;
    } else if (name == kArrayListName) {
      shape = Shape::SingleArrayList;
      items_type = BinaryType::ObjectArray;
    } else {
      return FailAt(at, "unsupported class " + Quote(name));
    }
    if (!ReadCount(member_count, "member count")) return false;
    if (member_count != std::size(kMemberNames)) {
      return FailAt(at, "expected 3 members, found " + std::to_string(member_count));
    }
    for (std::string_view expected : kMemberNames) {
      std::string_view member;
      if (!ReadString(member, "member name")) return false;
      if (member != expected) {
        return FailAt(at, "expected member " + std::string(expected) + ", found " + Quote(member));
      }
    }
    // BinaryTypeEnum for each member, then the extra type byte of each primitive member.
    const std::uint8_t expected_types[] = {static_cast<std::uint8_t>(items_type),
                                           static_cast<std::uint8_t>(BinaryType::Primitive),
                                           static_cast<std::uint8_t>(BinaryType::Primitive),
                                           static_cast<std::uint8_t>(PrimitiveType::Int32),
                                           static_cast<std::uint8_t>(PrimitiveType::Int32)};
    for (std::uint8_t expected : expected_types) {
      const std::size_t type_at = pos_;
      std::uint8_t b = 0;
      if (!ReadByte(b, "member types")) return false;
      if (b != expected) return FailAt(type_at, "unexpected member type " + std::to_string(b));
    }
    const std::size_t items_at = pos_;
    std::uint8_t items_record = 0;
    if (!ReadByte(items_record, "_items")) return false;
    if (items_record != static_cast<std::uint8_t>(Record::MemberReference)) {
      return FailAt(items_at, "_items is not a reference to an array");
    }
    ClassRecord record{shape, at, 0, 0};
    std::int32_t version = 0;  // .NET lets it wrap, so any value is fine
    if (!ReadObjectId(record.items_id, "_items") || !ReadInt32(record.size, "_size") ||
        !ReadInt32(version, "_version")) {
      return false;
    }
    if (!Register(id, at, {Kind::List, 0})) return false;
    class_ = record;
    return true;
  }

  bool ParseObjectString(std::size_t at, std::uint32_t& index) {
    std::int32_t id = 0;
    std::string_view value;
    if (!ReadObjectId(id, "string") || !ReadString(value, "string")) return false;
    index = static_cast<std::uint32_t>(strings_.size());
    strings_.push_back(value);
    return Register(id, at, {Kind::String, index});
  }

  bool ParseSingleArray(std::size_t at, Kind kind) {
    std::int32_t id = 0;
    std::uint32_t length = 0;
    if (!ReadObjectId(id, "array") || !ReadCount(length, "array length")) return false;
    return ParseArrayElements(at, id, kind, length);
  }

  // Only the plain one-dimensional zero-based form; .NET uses ArraySingle* for that, but the
  // general record is equally valid [MS-NRBF].
  bool ParseBinaryArray(std::size_t at) {
    std::int32_t id = 0;
    std::uint8_t array_type = 0, item_type = 0;
    std::int32_t rank = 0;
    std::uint32_t length = 0;
    if (!ReadObjectId(id, "array") || !ReadByte(array_type, "array")) return false;
    if (array_type != static_cast<std::uint8_t>(BinaryArrayType::Single)) {
      return FailAt(at, "unsupported BinaryArray type " + std::to_string(array_type));
    }
    if (!ReadInt32(rank, "array rank")) return false;
    if (rank != 1) return FailAt(at, "unsupported array rank " + std::to_string(rank));
    if (!ReadCount(length, "array length") || !ReadByte(item_type, "array item type")) {
      return false;
    }
    Kind kind;
    if (item_type == static_cast<std::uint8_t>(BinaryType::String)) {
      kind = Kind::StringArray;
    } else if (item_type == static_cast<std::uint8_t>(BinaryType::Object)) {
      kind = Kind::ObjectArray;
    } else {
      return FailAt(at, "unsupported array item type " + std::to_string(item_type));
    }
    return ParseArrayElements(at, id, kind, length);
  }

  // Keeps null runs as counts, so a few bytes can describe a huge sparse array without
  // the reader allocating a slot per null.
  bool ParseArrayElements(std::size_t at, std::int32_t id, Kind kind, std::uint32_t length) {
    Array array{kind, at, length, elements_.size(), 0};
    // A hint only: the smallest item record (an empty string) takes six bytes.
    const std::size_t expected = std::min<std::size_t>(length, Remaining() / 6);
    elements_.reserve(elements_.size() + expected);
    if (kind == Kind::StringArray) strings_.reserve(strings_.size() + expected);
    std::uint32_t filled = 0;
    while (filled < length) {
      const std::size_t element_at = pos_;
      std::uint8_t type = 0;
      if (!ReadByte(type, "array item")) return false;
      Element element{Element::Tag::Nulls, 1};
      switch (static_cast<Record>(type)) {
        case Record::BinaryObjectString:
          element.tag = Element::Tag::String;
          if (!ParseObjectString(element_at, element.value)) return false;
          break;
        case Record::MemberReference: {
          std::int32_t target = 0;
          if (!ReadObjectId(target, "reference")) return false;
          element = {Element::Tag::Reference, static_cast<std::uint32_t>(target)};
          break;
        }
        case Record::ObjectNull:
          break;
        case Record::ObjectNullMultiple256: {
          std::uint8_t count = 0;
          if (!ReadByte(count, "null run")) return false;
          element.value = count;
          break;
        }
        case Record::ObjectNullMultiple:
          if (!ReadCount(element.value, "null run")) return false;
          break;
        case Record::MemberPrimitiveTyped: {
          if (kind != Kind::ObjectArray) return FailAt(element_at, "primitive in a string array");
          std::uint8_t primitive = 0;
          if (!ReadByte(primitive, "primitive type")) return false;
          if (primitive != static_cast<std::uint8_t>(PrimitiveType::Single)) {
            return FailAt(element_at, "unsupported primitive type " + std::to_string(primitive));
          }
          element.tag = Element::Tag::Single;
          if (!ReadUInt32(element.value, "System.Single")) return false;
          break;
        }
        default:
          return FailAt(element_at,
                        "unsupported record type " + std::to_string(type) + " in an array");
      }
      if (element.tag == Element::Tag::Nulls) {
        if (element.value == 0) return FailAt(element_at, "empty null run");
        if (element.value > length - filled) {
          return FailAt(element_at, "null run overruns the array");
        }
        filled += element.value;
      } else {
        ++filled;
      }
      elements_.push_back(element);
    }
    array.count = elements_.size() - array.first;
    const auto index = static_cast<std::uint32_t>(arrays_.size());
    arrays_.push_back(array);
    return Register(id, at, {kind, index});
  }

  const ObjectEntry* Find(std::int32_t id) const {
    if (id > 0 && static_cast<std::size_t>(id) <= in_.size()) {
      const auto slot = static_cast<std::size_t>(id);
      return slot < dense_.size() && dense_[slot].kind != Kind::None ? &dense_[slot] : nullptr;
    }
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }

  DecodeResult Error(std::size_t at, std::string reason) {
    return DecodeError{std::move(reason), at};
  }

  DecodeResult Resolve() {
    const ObjectEntry* root = Find(root_id_);
    if (root == nullptr) return Error(0, "root object " + std::to_string(root_id_) + " missing");
    if (root->kind != Kind::List) return Error(0, "root object is not a list");
    const ClassRecord& list = *class_;
    const ObjectEntry* items = Find(list.items_id);
    if (items == nullptr) {
      return Error(list.offset, "_items refers to missing object " + std::to_string(list.items_id));
    }
    const Kind wanted = list.shape == Shape::StringList ? Kind::StringArray : Kind::ObjectArray;
    if (items->kind != wanted)
      return Error(list.offset, "_items is not an array of the list's type");
    const Array& array = arrays_[items->index];
    if (list.size < 0 || static_cast<std::uint32_t>(list.size) > array.length) {
      return Error(list.offset, "_size " + std::to_string(list.size) + " does not fit capacity " +
                                    std::to_string(array.length));
    }
    const auto size = static_cast<std::size_t>(list.size);
    // Every item counted by _size must be a real element record, so this bounds the output.
    if (size > array.count) return Error(array.offset, "null item within _size");
    const std::span<const Element> elements(elements_.data() + array.first, size);
    if (list.shape == Shape::SingleArrayList) return ResolveSingles(array, elements);
    return ResolveStrings(array, elements);
  }

  // The slots past _size are .NET's spare capacity; what they hold is not part of the list.
  DecodeResult ResolveStrings(const Array& array, std::span<const Element> elements) {
    StringList list;
    list.items.reserve(elements.size());
    for (const Element& e : elements) {
      std::uint32_t index = e.value;
      if (e.tag == Element::Tag::Reference) {
        const ObjectEntry* target = Find(static_cast<std::int32_t>(e.value));
        if (target == nullptr) {
          return Error(array.offset, "item " + std::to_string(list.items.size()) +
                                         " refers to missing object " +
                                         std::to_string(static_cast<std::int32_t>(e.value)));
        }
        if (target->kind != Kind::String) {
          return Error(array.offset,
                       "item " + std::to_string(list.items.size()) + " is not a string");
        }
        index = target->index;
      } else if (e.tag != Element::Tag::String) {
        return Error(array.offset, "null item within _size");
      }
      list.items.emplace_back(strings_[index]);
    }
    return list;
  }

  DecodeResult ResolveSingles(const Array& array, std::span<const Element> elements) {
    SingleArrayList list;
    list.items.reserve(elements.size());
    for (const Element& e : elements) {
      if (e.tag == Element::Tag::Nulls) return Error(array.offset, "null item within _size");
      if (e.tag != Element::Tag::Single) {
        return Error(array.offset,
                     "item " + std::to_string(list.items.size()) + " is not a System.Single");
      }
      list.items.push_back(std::bit_cast<float>(e.value));
    }
    return list;
  }

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::optional<DecodeError> error_;
  std::int32_t root_id_ = 0;
  std::optional<ClassRecord> class_;
  std::vector<ObjectEntry> dense_;
  std::unordered_map<std::int32_t, ObjectEntry> sparse_;
  std::vector<std::string_view> strings_;  // views into in_
  std::vector<Element> elements_;
  std::vector<Array> arrays_;
};

}  // namespace

std::vector<std::uint8_t> EncodeStringList(std::span<const std::string> items) {
  const std::size_t capacity = GrownCapacity(items.size());
  std::vector<std::size_t> sizes;
  sizes.reserve(items.size());
  std::size_t total = kHeaderSize + ClassRecordSize(kStringListName) + 9 + kNullRunMaxSize + 1;
  for (const std::string& s : items) {
    sizes.push_back(SanitisedUtf8Size(s));
    total += 5 + SevenBitSize(static_cast<std::uint32_t>(sizes.back())) + sizes.back();
  }
  Writer w(total);
  WriteHeaderAndList(w, kStringListName, BinaryType::StringArray, items.size());
  w.Type(Record::ArraySingleString);
  w.Int32(kItemsId);
  w.Int32(static_cast<std::int32_t>(capacity));
  std::int32_t id = kFirstItemId;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each item is written as its own string; .NET would share one record only between
    // references to the very same string instance, which a list built at run time rarely has.
    w.Type(Record::BinaryObjectString);
    w.Int32(id++);
    w.String(items[i], sizes[i]);
  }
  w.NullRun(capacity - items.size());
  w.Type(Record::MessageEnd);
  return w.Take();
}

std::vector<std::uint8_t> EncodeSingleArrayList(std::span<const float> items) {
  const std::size_t capacity = GrownCapacity(items.size());
  Writer w(kHeaderSize + ClassRecordSize(kArrayListName) + 9 + 6 * items.size() + kNullRunMaxSize +
           1);
  WriteHeaderAndList(w, kArrayListName, BinaryType::ObjectArray, items.size());
  w.Type(Record::ArraySingleObject);
  w.Int32(kItemsId);
  w.Int32(static_cast<std::int32_t>(capacity));
  for (float f : items) {
    // A boxed primitive in an object[] carries its own type and has no object id.
    w.Type(Record::MemberPrimitiveTyped);
    w.Type(PrimitiveType::Single);
    w.UInt32(std::bit_cast<std::uint32_t>(f));
  }
  w.NullRun(capacity - items.size());
  w.Type(Record::MessageEnd);
  return w.Take();
}

DecodeResult Decode(std::span<const std::uint8_t> bytes) {
  try {
    return Parser(bytes).Run();
  } catch (const std::bad_alloc&) {
    return DecodeError{"out of memory", 0};
  }
}

}  // namespace engine::serial

// SPDX-License-Identifier: MIT
// Level text. The reader is a small tolerant JSON parser: the key rewrite can turn a bare number
// such as 1e1 into "1num_note", which must still load (as 0) rather than sink the file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/json/json_string.h"
#include "game/tmv_level_data.h"

namespace kelvora {
namespace {

// A parsed value. Bare scalars (numbers, true, false, null and anything else unquoted) keep
// their text, so the number rules can be applied to them like to strings.
struct Node {
  enum class Kind { Object, Array, String, Bare };
  Kind kind = Kind::Bare;
  std::string text;
  // An object's members as two parallel lists: a vector may hold the type being defined, a
  // pair of it may not.
  std::vector<std::string> memberNames;
  std::vector<Node> memberValues;
  std::vector<Node> items;

  // The last member named `name` (later duplicates win, as in most JSON readers).
  const Node* Find(std::string_view name) const {
    for (std::size_t i = memberNames.size(); i-- > 0;)
      if (memberNames[i] == name) return &memberValues[i];
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  engine::Result<Node> ParseDocument() {
    Node root;
    SkipSpace();
    if (!ParseValue(root, 0)) return engine::Fail(error_);
    SkipSpace();
    if (pos_ != s_.size()) {
      Expected("the end of the text");
      return engine::Fail(error_);
    }
    return root;
  }

 private:
  // Levels are flat; the bound keeps hostile nesting from exhausting the stack.
  static constexpr int kMaxDepth = 64;

  bool Expected(std::string_view what) {
    if (error_.empty()) {
      error_ = "not valid JSON at byte " + std::to_string(pos_) + ": expected " + std::string(what);
    }
    return false;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool Eat(char c) {
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool ParseValue(Node& out, int depth) {
    SkipSpace();
    if (pos_ >= s_.size()) return Expected("a value");
    if (depth > kMaxDepth) {
      error_ = "not a level: nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    const char c = s_[pos_];
    if (c == '{') return ParseObject(out, depth);
    if (c == '[') return ParseArray(out, depth);
    if (c == '"') {
      out.kind = Node::Kind::String;
      return ParseString(out.text);
    }
    out.kind = Node::Kind::Bare;
    const std::size_t start = pos_;
    while (pos_ < s_.size()) {
      const char d = s_[pos_];
      if (d == ',' || d == ']' || d == '}' || d == ':' || d == '"' || d == '[' || d == '{' || d == ' ' ||
          d == '\t' || d == '\n' || d == '\r')
        break;
      ++pos_;
    }
    if (pos_ == start) return Expected("a value");
    out.text.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool ParseObject(Node& out, int depth) {
    out.kind = Node::Kind::Object;
    ++pos_;  // '{'
    if (Eat('}')) return true;
    do {
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return Expected("a member name in quotes");
      std::string name;
      if (!ParseString(name)) return false;
      if (!Eat(':')) return Expected("':'");
      Node value;
      if (!ParseValue(value, depth + 1)) return false;
      out.memberNames.push_back(std::move(name));
      out.memberValues.push_back(std::move(value));
    } while (Eat(','));
    return Eat('}') || Expected("',' or '}'");
  }

  bool ParseArray(Node& out, int depth) {
    out.kind = Node::Kind::Array;
    ++pos_;  // '['
    if (Eat(']')) return true;
    do {
      Node item;
      if (!ParseValue(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
    } while (Eat(','));
    return Eat(']') || Expected("',' or ']'");
  }

  bool ParseString(std::string& out) {
    using engine::json::StringFault;
    switch (engine::json::DecodeString(s_, pos_, &out, engine::json::StringRules::Lenient)) {
      case StringFault::None: return true;
      case StringFault::BadEscape: return Expected("a valid escape after '\\'");
      case StringFault::ShortHex: return Expected("four hex digits");
      case StringFault::BadHex: return Expected("a hex digit");
      case StringFault::Unterminated: return Expected("the closing quote of a string");
      default: return Expected("a valid string");  // the strict rules' refusals only
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

float NumberOf(const Node& node, std::string_view what, std::vector<std::string>* warnings) {
  if (node.kind == Node::Kind::String || node.kind == Node::Kind::Bare) {
    if (auto n = TMVLevelData::ReadNumber(node.text)) return *n;
  }
  if (warnings) {
    const std::string shown = node.kind == Node::Kind::Object  ? "an object"
                              : node.kind == Node::Kind::Array ? "an array"
                                                               : "\"" + node.text + "\"";
    warnings->push_back(std::string(what) + ": " + shown + " is not a number; it counts as 0");
  }
  return 0.0f;
}

}  // namespace

std::string TMVLevelData::ExpandShortKeys(std::string_view text) {
  // One pass per key, in table order: a long name that ends in a letter can make a later key
  // with the text that follows it ("c1" then "1" gives "...length1", which holds "h1").
  std::string current(text);
  std::string out;
  for (const auto& [shortKey, longName] : kShortKeys) {
    if (current.find(shortKey) == std::string::npos) continue;
    out.clear();
    out.reserve(current.size() + current.size() / 8);
    for (std::size_t i = 0; i < current.size();) {
      if (current[i] == '\\') {
        // The hex digits of a \uXXXX escape are not text: rewriting "\u1ec1" or "\u00e1" would
        // break the escape and with it the whole file.
        const std::size_t length = i + 1 < current.size() && current[i + 1] == 'u' ? 6 : 2;
        out.append(current, i, length);
        i += length;
        continue;
      }
      if (current.compare(i, shortKey.size(), shortKey) == 0) {
        out.append(longName);
        i += shortKey.size();
        continue;
      }
      out += current[i++];
    }
    current.swap(out);
  }
  return current;
}

std::optional<float> TMVLevelData::ReadNumber(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", which are not decimal numbers.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(value);
}

engine::Result<TMVLevelData> TMVLevelData::FromText(std::string_view text, std::vector<std::string>* warnings) {
  const std::string rewritten = ExpandShortKeys(text);
  engine::Result<Node> root = Reader(rewritten).ParseDocument();
  if (!root) {
    if (rewritten.find_first_not_of(" \t\r\n") == std::string::npos) return engine::Fail("the file is empty");
    return root.error();
  }
  if (root->kind != Node::Kind::Object)
    return engine::Fail(root->kind == Node::Kind::Array ? "a JSON array, not an object"
                                                        : "a JSON scalar, not an object");
  TMVLevelData level;
  if (const Node* n = root->Find("start_time")) level.startTime = NumberOf(*n, "start_time", warnings);
  if (const Node* n = root->Find("end_time")) level.endTime = NumberOf(*n, "end_time", warnings);
  if (const Node* n = root->Find("songName")) {
    if (n->kind == Node::Kind::String || (n->kind == Node::Kind::Bare && n->text != "null")) level.songName = n->text;
  }
  if (const Node* n = root->Find("notes"); n && n->kind == Node::Kind::Array) {
    level.listNotesData.reserve(n->items.size());
    for (std::size_t i = 0; i < n->items.size(); ++i) {
      const int index = static_cast<int>(i);
      level.listNotesData.emplace_back(index, NumberOf(n->items[i], "notes[" + std::to_string(i) + "]", warnings));
    }
  } else if (n && warnings) {
    warnings->push_back("notes: not an array; the level has no notes");
  }
  return level;
}

}  // namespace kelvora

#pragma once
// An index of a JSON text: where each value starts and ends, what kind it is,
// each array's elements and each object's members, so that a member path is
// followed without making a single script value. The index reads only what the
// engine's decoder is sure to accept alike: strict JSON nested at most
// kDepthLimit deep, numbers of the plain grammar. For any other text Build
// gives nothing, and the engine decodes the text itself.
//
// The text is the engine's (CESU-8), or the program's own code page 936 text
// when every character in it comes back from the engine as the same bytes:
// its strings then need no conversion at all.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zl {

class JsonIndex {
 public:
  using Node = std::uint32_t;
  enum class Kind : std::uint8_t { kNull, kFalse, kTrue, kNumber, kString, kObject, kArray };

  enum class Encoding { kCesu8, kCodePage936 };

  // Far below the engine's own nesting limit.
  static constexpr int kDepthLimit = 500;

  // The index of `text`, which it takes over; or nothing, and `text` is left
  // as it was. A code page 936 text is indexed only when each of its
  // characters outside ASCII converts to one character and back to itself.
  static std::optional<JsonIndex> Build(std::string& text, Encoding encoding = Encoding::kCesu8);

  static constexpr Node Root() { return 0; }
  Kind KindOf(Node node) const { return nodes_[node].kind; }
  // A number's literal as written.
  std::string_view Literal(Node node) const;
  // A string's characters as the engine holds them, escapes decoded as the
  // engine decodes them: each \u unit in a sequence of its own.
  std::string StringValue(Node node) const;
  // A string's characters in code page 936 as the engine would give them,
  // where the text holds them so: a code page 936 text's string without escapes.
  std::optional<std::string_view> Cp936Value(Node node) const;
  // An array's elements; an object's members, a repeated name counted each time.
  std::uint32_t Size(Node node) const { return nodes_[node].first; }
  // An array's element, or nothing past its end.
  std::optional<Node> Element(Node array, std::uint32_t index) const;
  // The value of an object's member (the last of that name), or nothing.
  std::optional<Node> Member(Node object, std::string_view name) const;
  // An object's members by distinct name.
  std::uint32_t DistinctMembers(Node object) const;

  // The text as the engine decodes it, taken out: the index is then empty.
  std::string TakeEngineText();

 private:
  // 16 bytes a value: what a container needs and what a string or number
  // needs share their fields.
  struct Entry {
    // Strings: after the opening quote; numbers: the first byte; arrays and
    // objects: their elements or members.
    std::uint32_t first = 0;
    // Strings: at the closing quote; numbers: past the last byte; arrays: where
    // their elements start in elements_.
    std::uint32_t second = 0;
    std::uint32_t next = 0;  // the node after this value and everything in it
    Kind kind = Kind::kNull;
    bool escaped = false;  // a string holding a backslash
  };
  class Reader;

  JsonIndex() = default;
  bool KeyIs(Node key, std::string_view name) const;
  // Large objects are looked up through a table made at their first lookup.
  const std::unordered_map<std::string, Node>& MemberTable(Node object) const;

  std::string text_;
  Encoding encoding_ = Encoding::kCesu8;
  std::vector<Entry> nodes_;
  std::vector<Node> elements_;
  mutable std::unordered_map<Node, std::unordered_map<std::string, Node>> member_tables_;
};

}  // namespace zl

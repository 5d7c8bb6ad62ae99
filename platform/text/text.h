#pragma once
// Texts are code-page-936 byte strings; positions are 1-based bytes and a failed
// search gives -1. Searching, splitting, replacing and trimming step by
// characters: a byte of 0x80 or above begins a two-byte character, so a match
// never starts on the second byte of one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zl {

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;

// A list of texts indexed from 1.
class TextList {
 public:
  TextList() = default;
  TextList(std::initializer_list<Text> items) : items_(items) {}

  int Size() const { return static_cast<int>(items_.size()); }
  // index runs from 1 to Size().
  const Text& operator[](int index) const { return items_.at(static_cast<std::size_t>(index - 1)); }
  Text& operator[](int index) { return items_.at(static_cast<std::size_t>(index - 1)); }
  void Append(Text item) { items_.push_back(std::move(item)); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const TextList&) const = default;

 private:
  std::vector<Text> items_;
};

inline constexpr int kAll = -1;

int TextLength(std::string_view text);

template <typename... Parts>
Text TextConcat(const Parts&... parts) {
  Text joined;
  joined.reserve((std::string_view(parts).size() + ... + 0));
  (joined.append(std::string_view(parts)), ...);
  return joined;
}

// Unsigned bytewise order: negative, zero or positive.
int TextCompare(std::string_view a, std::string_view b);

int TextFind(std::string_view text, std::string_view what, int start = 1, bool ignore_case = false);

Text TextLeft(std::string_view text, int n);
Text TextRight(std::string_view text, int n);
Text TextMid(std::string_view text, int start, int n);

// Blanks are exactly 0x20 and the full-width space A1 A1.
Text TextTrim(std::string_view text);
// The same, in place: no copy when there is nothing to trim.
Text TextTrim(Text&& text);
Text TextRemoveBlanks(std::string_view text);

Text TextReplace(std::string_view text, std::string_view what, std::string_view with = {}, int start = 1,
                 int count = kAll, bool match_case = true);

TextList TextSplit(std::string_view text, std::string_view delimiter);

Text TextFromNumber(int value);
Text TextFromNumber(double value);
// The bytes up to the first zero byte, or all of them.
Text TextFromBytes(const Bytes& bytes);
Bytes BytesFromText(std::string_view text);
// A real becomes an integer by truncation toward zero (saturating at the int range).
int IntFromReal(double value);

}  // namespace zl

// The text primitives against a plain character walk: searches must find exactly
// the matches that begin on a character, and splitting, replacing and trimming
// must keep what they promise about the text they were given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace {

using zl::Text;

// Traps under the fuzzer, with the failed property in the message.
void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    // abort() ends the run with a signal that libFuzzer reports, saving the input; unlike assert,
    // it also works in builds with NDEBUG.
    std::abort();
  }
}

// A byte of 0x80 or more takes the next byte with it, whatever that byte is; at the very end it
// stands alone. The result is never 0 and never passes the end, so walks that step by it finish.
// `i` must be inside the text.
std::size_t CharLength(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
}

// Positions at which a character begins, walking from the first byte.
std::vector<std::size_t> Boundaries(std::string_view text) {
  // For the bytes 'a', 0xB0, 0xA1, 'b' this gives 0, 1 and 3.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) starts.push_back(i);
  return starts;
}

// Whether the walk ends on a whole character: no lone lead byte at the end.
bool WellFormed(std::string_view text) {
  // The last byte alone can't tell a trail byte from a lone lead byte, so the last start decides.
  // B0 A1 has its last start at 0, and 0 + 2 is the size; 'a' B0 has it at 1, and 3 is not 2. The
  // empty test comes first because back() needs a byte.
  return text.empty() || static_cast<unsigned char>(text.back()) < 0x80 || Boundaries(text).back() + 2 == text.size();
}

// The characters of the text, as the walk sees them.
std::vector<std::string_view> Chars(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) {
    // The pieces are views, so the text passed in must outlive the list.
    chars.push_back(text.substr(i, CharLength(text, i)));
  }
  return chars;
}

// Takes a whole character: in B0 A1 A1 B0 the middle two bytes belong to different characters and
// are no blank. Tabs and line ends don't count either.
bool IsBlank(std::string_view character) { return character == " " || character == "\xA1\xA1"; }

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesAt(std::string_view text, std::size_t at, std::string_view what, bool ignore_case) {
  if (at + what.size() > text.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k) {
    const char a = text[at + k];
    const char b = what[k];
    // Folding goes byte by byte, trail bytes included: 81 41 matches 81 61 when case is ignored.
    if (ignore_case ? Fold(a) != Fold(b) : a != b) return false;
  }
  return true;
}

// First match at or after `from` that begins a character, or npos.
std::size_t ReferenceFind(std::string_view text, const std::vector<std::size_t>& starts, std::string_view what,
                          std::size_t from, bool ignore_case) {
  // `starts` must be ascending and come from this same text. Only the beginning of a match is tied
  // to a character; its end may fall inside one.
  for (std::size_t at : starts) {
    if (at >= from && MatchesAt(text, at, what, ignore_case)) return at;
  }
  return std::string_view::npos;
}

Text ReferenceReplace(std::string_view text, std::string_view what, std::string_view with, int start, int count,
                      bool match_case) {
  if (start < 1) start = 1;
  if (text.empty() || what.empty() || static_cast<std::size_t>(start) > text.size() || count == 0) {
    return Text(text);
  }
  // The walk begins at `start`, not at the text's first byte, so a start inside a two-byte
  // character shifts the pairing of what follows.
  const std::string_view searched = text.substr(static_cast<std::size_t>(start - 1));
  const std::vector<std::size_t> starts = Boundaries(searched);
  Text result(text.substr(0, static_cast<std::size_t>(start - 1)));
  std::size_t copied = 0;
  // A negative count sets no limit.
  for (int done = 0; count < 0 || done < count; ++done) {
    // Searching on from `copied` keeps matches from overlapping and never looks into inserted
    // text. Replacing "aa" by "b" in "aaa" matches at 0, sets `copied` to 2, finds nothing more
    // and gives "ba".
    const std::size_t at = ReferenceFind(searched, starts, what, copied, !match_case);
    if (at == std::string_view::npos) break;
    result.append(searched.substr(copied, at - copied)).append(with);
    copied = at + what.size();
  }
  result.append(searched.substr(copied));
  return result;
}

void CheckFind(std::string_view text, std::string_view what, int start, bool ignore_case) {
  const int found = zl::TextFind(text, what, start, ignore_case);
  int expected = -1;
  const int origin = start < 1 ? 1 : start;
  if (static_cast<std::size_t>(origin) <= text.size()) {
    if (what.empty()) {
      // An empty search text is found at 1, not at `start`, provided the start lies within the
      // text; in an empty text the answer stays -1.
      expected = 1;
    } else {
      const std::string_view searched = text.substr(static_cast<std::size_t>(origin - 1));
      const std::size_t at = ReferenceFind(searched, Boundaries(searched), what, 0, ignore_case);
      // Positions count from 1 in the whole text: "ab" in "abcab" from 2 is at offset 2 of "bcab",
      // so 4.
      if (at != std::string_view::npos) expected = origin + static_cast<int>(at);
    }
  }
  Check(found == expected, "TextFind finds the first match that begins a character");
}

void CheckSplit(std::string_view text, std::string_view delimiter) {
  const zl::TextList pieces = zl::TextSplit(text, delimiter);
  if (text.empty()) {
    Check(pieces.Size() == 0, "TextSplit of the empty text gives no pieces");
    return;
  }
  Text joined;
  for (int i = 1; i <= pieces.Size(); ++i) {
    if (i > 1) joined.append(delimiter);
    joined.append(pieces[i]);
  }
  // A trailing delimiter adds no empty last piece.
  Check(joined == text || (!delimiter.empty() && joined + Text(delimiter) == text),
        "TextSplit pieces joined with the delimiter give back the text");
  if (delimiter.empty()) {
    Check(pieces.Size() == 1, "TextSplit by the empty delimiter gives the whole text");
    return;
  }
  // With a delimiter that ends on a whole character, every piece begins on one, so
  // no piece holds the delimiter.
  if (WellFormed(delimiter)) {
    // A delimiter ending in a lone lead byte is left out: cutting B0 off the front of B0 B0 leaves
    // B0, which now begins a character.
    for (const Text& piece : pieces) {
      Check(zl::TextFind(piece, delimiter) == -1, "no TextSplit piece holds the delimiter");
    }
  }
}

void CheckTrim(std::string_view text) {
  const Text trimmed = zl::TextTrim(text);
  Check(text.find(trimmed) != std::string_view::npos, "TextTrim gives part of the text");
  const std::vector<std::string_view> chars = Chars(trimmed);
  Check(chars.empty() || (!IsBlank(chars.front()) && !IsBlank(chars.back())),
        "TextTrim's result has no blank at either end");
  Check(zl::TextTrim(trimmed) == trimmed, "TextTrim twice changes nothing more");
  const Text kept = zl::TextRemoveBlanks(text);
  // Had trimming cut a non-blank character, or half of one, the two results would differ.
  Check(zl::TextRemoveBlanks(trimmed) == kept, "TextTrim removes blanks only");

  for (std::string_view character : Chars(kept)) {
    Check(!IsBlank(character), "TextRemoveBlanks leaves no blank");
  }
  Check(zl::TextRemoveBlanks(kept) == kept, "TextRemoveBlanks twice changes nothing more");
  Text non_blank;
  for (std::string_view character : Chars(text)) {
    // Dropping whole characters leaves the pairing of the rest intact, since a lone lead byte can
    // only come last.
    if (!IsBlank(character)) non_blank.append(character);
  }
  Check(kept == non_blank, "TextRemoveBlanks keeps every other character in order");
}

void CheckCuts(std::string_view text, int n, int start) {
  const auto size = static_cast<int>(text.size());
  Check(zl::TextLength(text) == size, "TextLength counts bytes");
  const Text left = zl::TextLeft(text, n);
  const Text right = zl::TextRight(text, n);
  // With 5 bytes, n = 7 takes 5 and n = -1 takes 0.
  const int taken = n <= 0 ? 0 : (n < size ? n : size);
  Check(left.size() == static_cast<std::size_t>(taken) && text.starts_with(left), "TextLeft gives the first n bytes");
  Check(right.size() == static_cast<std::size_t>(taken) && text.ends_with(right), "TextRight gives the last n bytes");
  // Holds only for n from 0 to the size, so `size - n` below is never negative.
  if (taken == n) {
    Check(zl::TextLeft(text, n) + zl::TextRight(text, size - n) == text,
          "TextLeft and TextRight put back together give the text");
  }
  const Text mid = zl::TextMid(text, start, n);
  // A start below 1 gives nothing here, whereas find and replace move it up to 1.
  if (start < 1 || start > size || n <= 0) {
    Check(mid.empty(), "TextMid outside the text is empty");
  } else {
    // substr stops at the end of the text, so start 4 and n 5 in 5 bytes expect the last 2.
    Check(mid == text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)),
          "TextMid gives n bytes from start");
  }
}

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The order of these reads decides what a saved input means; changing it turns existing corpus
  // files into different cases.
  const std::string text = provider.ConsumeRandomLengthString(1024);
  const std::string what = provider.ConsumeRandomLengthString(16);
  const std::string with = provider.ConsumeRandomLengthString(16);
  // Reaches past both ends of the text, so out-of-range starts are tried too.
  const int start = provider.ConsumeIntegralInRange<int>(-2, static_cast<int>(text.size()) + 2);
  const int count = provider.ConsumeIntegralInRange<int>(-1, 4);
  const int n = provider.ConsumeIntegralInRange<int>(-2, static_cast<int>(text.size()) + 2);
  const bool flag = provider.ConsumeBool();

  CheckFind(text, what, start, flag);
  CheckSplit(text, what);
  CheckTrim(text);
  CheckCuts(text, n, start);

  const Text replaced = zl::TextReplace(text, what, with, start, count, !flag);
  Check(replaced == ReferenceReplace(text, what, with, start, count, !flag),
        "TextReplace replaces the matches that begin a character, from start, count times");
  // Ignoring case, replacing "a" by "a" still turns "A" into "a", so this holds only when case
  // matters.
  if (what == with && !flag) {
    Check(replaced == text, "TextReplace by the same text changes nothing");
  }

  Check(Sign(zl::TextCompare(text, what)) == Sign(text.compare(what)), "TextCompare orders bytes unsigned");
  // Stricter than the sign test above: the two values must be exact opposites, so 2 against -1
  // fails.
  Check(zl::TextCompare(text, what) == -zl::TextCompare(what, text), "TextCompare is antisymmetric");
  return 0;
}

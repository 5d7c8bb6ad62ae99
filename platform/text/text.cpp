/*
 * Searches, compares, cuts, trims, splits and converts code-page-936 text held as raw bytes;
 * positions passed in and out are byte positions counted from 1. Finding, replacing and splitting
 * share FindOnBoundary, which takes a match only where CharBoundaries says a character begins.
 * Trimming and blank removal instead step forward with BlankLength and CharLength, which are right
 * only when started on a character boundary. Left, right and mid cut by plain byte count, so the
 * caller picks cuts that keep two-byte characters whole.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/text/char_boundaries.h"

namespace zl {
namespace {

// 0x80 and 0xFF count as lead bytes, the same rule CharBoundaries uses; the two must agree, since
// FindOnBoundary steps with one and checks with the other.
bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

// Length of the character that begins at i, cut at the end of the text.
std::size_t CharLength(std::string_view text, std::size_t i) {
  // A lone lead byte at the end counts as 1, so stepping by this length never passes the end of
  // the text.
  return (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

// Length of the blank at i (0x20 or A1 A1), or 0.
std::size_t BlankLength(std::string_view text, std::size_t i) {
  if (text[i] == ' ') return 1;
  if (static_cast<unsigned char>(text[i]) == 0xA1 && i + 1 < text.size() &&
      static_cast<unsigned char>(text[i + 1]) == 0xA1) {
    return 2;
  }
  return 0;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller ensures that `at + what.size()` lies within `text`; nothing is checked here.
bool EqualsFolded(std::string_view text, std::size_t at, std::string_view what) {
  for (std::size_t k = 0; k < what.size(); ++k) {
    if (FoldAscii(text[at + k]) != FoldAscii(what[k])) return false;
  }
  return true;
}

// Finds the first occurrence of `what` in `text` at or after `from` that begins on a
// character boundary; `boundaries` walks `text` and must not have been asked past `from`.
std::size_t FindOnBoundary(std::string_view text, std::string_view what, std::size_t from, CharBoundaries& boundaries,
                           bool ignore_case) {
  // Rejecting a longer `what` keeps the unsigned subtraction below from wrapping round.
  if (what.empty() || what.size() > text.size()) return std::string_view::npos;
  const std::size_t last_start = text.size() - what.size();
  if (ignore_case) {
    // Folding defeats memmem; step by characters instead.
    while (from < text.size() && !boundaries.IsBoundary(from)) ++from;
    for (std::size_t i = from; i <= last_start; i += CharLength(text, i)) {
      if (boundaries.IsBoundary(i) && EqualsFolded(text, i, what)) return i;
    }
    return std::string_view::npos;
  }
  while (from <= last_start) {
    // memmem knows nothing of characters: in B0 A1 A1 A1 it finds A1 A1 at 1, across two
    // characters. That hit is refused because byte 1 is a trail byte.
    const void* hit = memmem(text.data() + from, text.size() - from, what.data(), what.size());
    if (hit == nullptr) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (boundaries.IsBoundary(at)) return at;
    // Moves on one byte, not past the whole hit, since a true match may overlap the refused one:
    // in the example above it begins at 2.
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

int TextLength(std::string_view text) { return static_cast<int>(text.size()); }

int TextCompare(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // memcmp orders bytes as unsigned, so two-byte characters sort after ASCII. When one text begins
  // with the other, the shorter comes first.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int TextFind(std::string_view text, std::string_view what, int start, bool ignore_case) {
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > text.size()) return -1;
  // Comes after the range check, so an empty `what` gives 1 whatever valid `start` is, but -1 in
  // an empty text.
  if (what.empty()) return 1;
  const auto origin = static_cast<std::size_t>(start - 1);
  // The byte at `start` is taken to begin a character. Starting at 2 in B0 A1 41 reads A1 41 as
  // one character, so "A" is not found.
  const std::string_view searched = text.substr(origin);
  CharBoundaries boundaries(searched);
  const std::size_t at = FindOnBoundary(searched, what, 0, boundaries, ignore_case);
  return at == std::string_view::npos ? -1 : static_cast<int>(origin + at + 1);
}

Text TextLeft(std::string_view text, int n) {
  // A negative count cast to size_t would become huge and return the whole text; substr itself
  // cuts a count that is too large.
  if (n <= 0) return {};
  return Text(text.substr(0, static_cast<std::size_t>(n)));
}

Text TextRight(std::string_view text, int n) {
  if (n <= 0) return {};
  const std::size_t take = std::min(static_cast<std::size_t>(n), text.size());
  return Text(text.substr(text.size() - take));
}

Text TextMid(std::string_view text, int start, int n) {
  // substr throws when its start lies past the end, so `start` is checked first.
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || n <= 0) return {};
  return Text(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

namespace {

// Where the text is left once trimmed: [begin, end).
std::pair<std::size_t, std::size_t> TrimmedRange(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t blank = BlankLength(text, begin);
    if (blank == 0) break;
    begin += blank;
  }
  // The end is only known by walking forward: A1 A1 at the end may be a trail byte
  // followed by a lone lead byte.
  std::size_t end = begin;
  // `end` moves only past characters that are not blank, so inner blanks stay and trailing ones
  // fall away. In B0 A1 A1 the steps are 2 and 1 bytes, and nothing is trimmed. A text of blanks
  // alone leaves an empty range.
  for (std::size_t i = begin; i < text.size();) {
    const std::size_t blank = BlankLength(text, i);
    if (blank != 0) {
      i += blank;
    } else {
      i += CharLength(text, i);
      end = i;
    }
  }
  return {begin, end};
}

}  // namespace

Text TextTrim(std::string_view text) {
  const auto [begin, end] = TrimmedRange(text);
  return Text(text.substr(begin, end - begin));
}

Text TextTrim(Text&& text) {
  const auto [begin, end] = TrimmedRange(text);
  // The tail goes first: both offsets refer to the untouched text, and erasing the front would
  // shift `end`.
  text.erase(end);
  text.erase(0, begin);
  return std::move(text);
}

Text TextRemoveBlanks(std::string_view text) {
  Text kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t blank = BlankLength(text, i);
    if (blank != 0) {
      i += blank;
      continue;
    }
    // Copying whole characters keeps a trail byte A1 followed by a lead byte A1 from being taken
    // for a blank.
    const std::size_t length = CharLength(text, i);
    kept.append(text.substr(i, length));
    i += length;
  }
  return kept;
}

Text TextReplace(std::string_view text, std::string_view what, std::string_view with, int start, int count,
                 bool match_case) {
  if (start < 1) start = 1;
  if (text.empty() || what.empty() || static_cast<std::size_t>(start) > text.size() || count == 0) {
    return Text(text);
  }
  const auto origin = static_cast<std::size_t>(start - 1);
  const std::string_view searched = text.substr(origin);
  CharBoundaries boundaries(searched);

  Text replaced(text.substr(0, origin));
  replaced.reserve(text.size());
  std::size_t copied = 0;
  // A negative count replaces every match. The search runs on the original text, so inserted text
  // is never matched again, and matches do not overlap: "aa" to "b" turns "aaa" into "ba".
  // `copied` only grows, which lets one CharBoundaries serve all the searches.
  for (int done = 0; count < 0 || done < count; ++done) {
    const std::size_t at = FindOnBoundary(searched, what, copied, boundaries, !match_case);
    if (at == std::string_view::npos) break;
    replaced.append(searched.substr(copied, at - copied));
    replaced.append(with);
    copied = at + what.size();
  }
  replaced.append(searched.substr(copied));
  return replaced;
}

TextList TextSplit(std::string_view text, std::string_view delimiter) {
  TextList pieces;
  if (text.empty()) return pieces;
  if (delimiter.empty()) {
    pieces.Append(Text(text));
    return pieces;
  }
  CharBoundaries boundaries(text);
  std::size_t piece_start = 0;
  // Neighbouring delimiters give empty pieces: "a,,b," splits into "a", "" and "b".
  for (;;) {
    const std::size_t at = FindOnBoundary(text, delimiter, piece_start, boundaries, false);
    if (at == std::string_view::npos) break;
    pieces.Append(Text(text.substr(piece_start, at - piece_start)));
    piece_start = at + delimiter.size();
  }
  // A trailing delimiter adds no empty last piece.
  if (piece_start < text.size()) pieces.Append(Text(text.substr(piece_start)));
  return pieces;
}

Text TextFromNumber(int value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

Text TextFromNumber(double value) {
  // to_chars is locale-independent and, with a precision, formats exactly as "%.13g".
  char buffer[64];
  // Thirteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  return Text(buffer, result.ptr);
}

Text TextFromBytes(const Bytes& bytes) {
  // The text ends before the first zero byte and whatever follows is dropped; with no zero, all
  // bytes are kept.
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return Text(bytes.begin(), zero);
}

Bytes BytesFromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

int IntFromReal(double value) {
  // Converting NaN or an out-of-range double to int is undefined, so these cases are settled
  // before the cast: NaN gives 0 and 3e9 gives the largest int. Others drop their fraction, so
  // -2.7 gives -2.
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  if (truncated >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(truncated);
}

}  // namespace zl

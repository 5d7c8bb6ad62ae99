#include "catalogue/encoding.h"

#include "platform/text/code_page.h"

#include <gtest/gtest.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <random>

namespace zl {
namespace {

// Takes ints so that computed values such as 0xC0 | (unit >> 6) can be listed without a narrowing
// error; the cast keeps the low 8 bits.
Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

TEST(Utf8ToAnsi, ConvertsToCodePage936WithAQuestionMarkForWhatItLacks) {
  struct Case {
    const char* what;
    Bytes utf8;
    Text expected;
  };
  // One mark stands for the longest run that could still begin a valid sequence. E4 B8 is a good
  // start cut short, so it gives one; in ED A0 80 the A0 may not follow ED, so each byte gives its
  // own. A valid character the code page lacks gives one mark whatever its length.
  const Case cases[] = {
      {"empty", {}, ""},
      {"ascii", B({'a', 'b', 'c'}), "abc"},
      {"Chinese", B({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), "\xD6\xD0\xCE\xC4"},
      {"ends at a zero byte", B({0x41, 0x00, 0x42}), "A"},
      {"leading zero", B({0x00, 0x42}), ""},
      // Code-page-936 bytes are not UTF-8: only question marks, one per maximal subpart.
      {"cp936 bytes", B({0xD6, 0xD0, 0xCE, 0xC4}), "????"},
      {"lone lead at the end", B({'a', 0xE4, 0xB8}), "a?"},
      {"overlong C0 80", B({0xC0, 0x80}), "??"},
      {"encoded surrogate", B({0xED, 0xA0, 0x80}), "???"},
      {"0xFF", B({0xFF, 'x'}), "?x"},
      {"emoji outside code page 936", B({0xF0, 0x9F, 0x98, 0x80}), "?"},
      {"U+FFFD itself", B({0xEF, 0xBF, 0xBD}), "?"},
      {"zero-width space", B({0xE2, 0x80, 0x8B}), "?"},
      {"byte-order mark", B({0xEF, 0xBB, 0xBF, 'a'}), "?a"},
      {"full-width space", B({0xE3, 0x80, 0x80}), "\xA1\xA1"},
      {"euro sign", B({0xE2, 0x82, 0xAC}), "\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.expected) << c.what;
}

TEST(Utf8ToAnsi, SevenInvalidBytesGiveSevenQuestionMarks) {
  // The catalogue fallback rests on this.
  const Text text = Utf8ToAnsi(B({0xD6, 0xD0, 0xCE, 0xC4, 0xD6, 0xD0, 0xCE}));
  // D6, D0 and CE announce a second byte in 80..BF, but the next byte is C4 or above or the text
  // ends, and C4 fails likewise, so no two bytes merge into one mark.
  EXPECT_EQ(text, "???????");
}

// The runs between ASCII bytes are converted one by one: the same as the whole
// text through one conversion, for any bytes. The reference decodes as the
// converter does (each maximal subpart of an ill-formed sequence is one U+FFFD).
TEST(Cp936FromUtf8, RunByRunAsTheWholeText) {
  const auto whole = [](const std::string& bytes) {
    std::u16string units;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
      UChar32 c = 0;
      U8_NEXT_OR_FFFD(data, i, length, c);
      if (U_IS_BMP(c)) {
        units.push_back(static_cast<char16_t>(c));
      } else {
        units.push_back(static_cast<char16_t>(U16_LEAD(c)));
        units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
      }
    }
    return Cp936FromUtf16(units);
  };
  const char* const pieces[] = {"a",        " ",        "\"",           "竹", "岚",   "😀",    "\xE7\xAB", "\xAB",
                                "\xF0\x9F", "\xC0\xAF", "\xED\xA0\x80", "€",  "\xFF", "\x80", "\x00",     "\u200B"};
  std::mt19937 random(38);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int n = std::uniform_int_distribution<int>(0, 12)(random); n > 0; --n) {
      bytes += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    }
    ASSERT_EQ(Cp936FromUtf8(bytes), whole(bytes)) << bytes;
  }
}

// Many texts appended to one buffer, as the list's lines are made, give each
// what it gives alone through UTF-16, whatever came before: long after short,
// short after long, undecodable bytes.
TEST(AppendUtf8FromCp936, AppendsEachTextAsItReadsAlone) {
  const auto alone = [](const Text& text) {
    const std::u16string units = Utf16FromCp936(text);
    std::string utf8;
    for (std::size_t i = 0; i < units.size();) {
      UChar32 c = 0;
      U16_NEXT_OR_FFFD(units.data(), i, units.size(), c);
      char encoded[U8_MAX_LENGTH];
      std::size_t length = 0;
      U8_APPEND_UNSAFE(encoded, length, c);
      utf8.append(encoded, length);
    }
    return utf8;
  };
  const char* const pieces[] = {"a", " ", "\xD6\xF1", "\xE1\xB0", "\x80", "\xFF", "\xD6", "\x81\x30", "\xA1\xA1"};
  std::mt19937 random(936);
  std::string appended = "before";
  std::string expected = "before";
  for (int round = 0; round < 2000; ++round) {
    Text text;
    // Now and then a long one, so that a short one follows a long one.
    const int count = round % 7 == 0 ? 400 : std::uniform_int_distribution<int>(0, 6)(random);
    for (int n = 0; n < count; ++n) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    }
    AppendUtf8FromCp936(text, appended);
    expected += alone(text);
    ASSERT_EQ(appended, expected) << round;
    ASSERT_EQ(Utf8FromCp936(text), alone(text)) << round;
  }
}

TEST(AnsiToUtf16, ConvertsToUtf16WithOrWithoutTheTerminator) {
  struct Case {
    const char* what;
    Text text;
    bool without_terminator;
    Bytes expected;
  };
  // The terminator is two zero bytes. Empty text gives no bytes at all, even when the terminator
  // is asked for.
  const Case cases[] = {
      {"ascii", "A", false, B({0x41, 0, 0, 0})},
      {"ascii without terminator", "A", true, B({0x41, 0})},
      {"Chinese", "\xD6\xD0", false, B({0x2D, 0x4E, 0, 0})},
      {"empty", "", false, {}},
      {"empty without terminator", "", true, {}},
      {"euro at 0x80", "\x80", true, B({0xAC, 0x20})},
      {"ends at a zero byte", Text("A\0B", 3), true, B({0x41, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiToUtf16(c.text, c.without_terminator), c.expected) << c.what;
}

TEST(AnsiToUtf16, InvalidInputStaysInsideItsBuffer) {
  // Lone lead bytes and unassigned bytes must be substituted, never read past.
  for (const Text& text : {Text("\xD6"), Text("a\xFF"), Text("\x81\x30")}) {
    const Bytes bytes = AnsiToUtf16(text, true);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.size() % 2, 0U);
    // One input byte may yield at most one two-byte unit.
    EXPECT_LE(bytes.size(), text.size() * 2);
  }
}

TEST(Encoding, RoundTripsEveryTwoByteCharacterOfGb2312) {
  // Every GB2312 character survives UTF-16 and back.
  for (int lead = 0xB0; lead <= 0xF7; ++lead) {
    // 72 lead bytes by 94 trail bytes: 6768 pairs.
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const Text text{static_cast<char>(lead), static_cast<char>(trail)};
      const Bytes utf16 = AnsiToUtf16(text, true);
      ASSERT_EQ(utf16.size(), 2U);
      // The low byte comes first, so 2D 4E becomes 0x4E2D.
      const char16_t unit = static_cast<char16_t>(utf16[0] | (utf16[1] << 8));
      // Back through UTF-8.
      Bytes utf8;
      // Below 0x800 UTF-8 takes two bytes, otherwise three; one unit cannot need four.
      if (unit < 0x800) {
        utf8 = B({0xC0 | (unit >> 6), 0x80 | (unit & 0x3F)});
      } else {
        utf8 = B({0xE0 | (unit >> 12), 0x80 | ((unit >> 6) & 0x3F), 0x80 | (unit & 0x3F)});
      }
      const Text back = Utf8ToAnsi(utf8);
      if (back == "?") continue;  // unassigned cells of the table
      ASSERT_EQ(back, text) << std::hex << lead << " " << trail;
    }
  }
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedSequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // The zero byte needs an explicit length to get into the view. It counts as valid here, although
  // Utf8ToAnsi stops at it.
  const Case cases[] = {
      {"", true},
      {"plain ascii ???????", true},
      {std::string_view("a\0b", 3), true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xD6\xD0\xCE\xC4", false},  // code page 936
      {"\xE4\xB8", false},          // cut short
      {"\xC0\x80", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace zl

#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <random>

#include "platform/text/char_boundaries.h"

namespace zl {
namespace {

// "中文" and the full-width space in code page 936.
const Text kZhong = "\xD6\xD0";
const Text kWen = "\xCE\xC4";
const Text kFullSpace = "\xA1\xA1";

TEST(TextFind, FindsWholeCharactersFromTheStartGivenOrGivesMinusOne) {
  struct Case {
    Text text, what;
    int start;
    bool ignore_case;
    int expected;
  };
  const Case cases[] = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 0, false, 3},  // below 1 counts as 1
      {"abcabc", "c", -5, false, 3},
      {"abcabc", "c", 7, false, -1},  // past the end
      {"abcabc", "", 1, false, 1},    // empty what, non-empty searched part
      {"abcabc", "", 7, false, -1},
      {"", "", 1, false, -1},
      {"abcABC", "AbC", 2, true, 4},
      {"abcABC", "AbC", 1, false, -1},
      {"xyz", "xyzw", 1, false, -1},
      // B0 A1 is one character, so the A1 A1 spanning its trail byte is no match.
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      // The trail byte "a" (0x61) of a character is not the letter a.
      {"\xB0"
       "abc",
       "a", 1, false, -1},
      {"\xB0"
       "abc",
       "b", 1, false, 3},
      {"\xB0"
       "aBA",
       "a", 1, true, 4},
      {kZhong + kWen + "x", kWen, 1, false, 3},
      // Ignore case folds ASCII only.
      {kZhong + "Q", "q", 1, true, 3},
      // A lead byte as the last byte, and 0x80, 0xFF.
      {"ab\xFF", "\xFF", 1, false, 3},
      {"\x80\x80\x80", "\x80", 1, false, 1},
      {"\x80\x80\x80", "\x80", 2, false, 2},  // the start is taken as a boundary
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFind(c.text, c.what, c.start, c.ignore_case), c.expected)
        << "text '" << c.text << "' what '" << c.what << "' start " << c.start;
  }
}

TEST(TextFind, MatchesByteSearchOnBoundariesForRandomText) {
  // Compares the block walk against a plain character-by-character reference.
  std::mt19937 random(42);
  const unsigned char alphabet[] = {'a', 'b', 0xA1, 0xB0, 0xD6, 0x80, 0xFF, 0x40};
  for (int round = 0; round < 300; ++round) {
    Text text;
    const int length = static_cast<int>(random() % 300);
    for (int i = 0; i < length; ++i) text += static_cast<char>(alphabet[random() % 8]);
    Text what;
    const int what_length = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < what_length; ++i) what += static_cast<char>(alphabet[random() % 8]);

    int expected = -1;
    for (std::size_t i = 0; i < text.size(); i += (static_cast<unsigned char>(text[i]) >= 0x80) ? 2 : 1) {
      if (text.compare(i, what.size(), what) == 0) {
        expected = static_cast<int>(i) + 1;
        break;
      }
    }
    ASSERT_EQ(TextFind(text, what), expected) << "round " << round;
  }
}

TEST(CharBoundaries, BlockWalkAgreesWithByteStepping) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Text text;
    const int length = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>((random() % 3 == 0) ? 'a' : 0x80 + random() % 128);
    }
    CharBoundaries boundaries(text);
    std::size_t next_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool is_start = i == next_start;
      if (is_start) next_start += (static_cast<unsigned char>(text[i]) >= 0x80) ? 2 : 1;
      ASSERT_EQ(boundaries.IsBoundary(i), is_start) << "round " << round << " byte " << i;
    }
  }
}

TEST(CharBoundaries, SkippingBlocksAgreesWithWalkingThem) {
  // Far-apart questions skip whole blocks; the answers must not change.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    Text text;
    const int length = 1 + static_cast<int>(random() % 2000);
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>((random() % 4 == 0) ? 'a' : 0x80 + random() % 128);
    }
    std::vector<bool> starts(text.size());
    for (std::size_t i = 0; i < text.size(); i += (static_cast<unsigned char>(text[i]) >= 0x80) ? 2 : 1) {
      starts[i] = true;
    }
    CharBoundaries boundaries(text);
    for (std::size_t i = random() % 300; i < text.size(); i += 1 + random() % 300) {
      ASSERT_EQ(boundaries.IsBoundary(i), starts[i]) << "round " << round << " byte " << i;
    }
  }
  for (int round = 0; round < 10000; ++round) {
    const std::uint64_t high = (std::uint64_t{random()} << 32) | random();
    for (bool first_is_trail : {false, true}) {
      bool last_is_lead = false;
      (void)CharBoundaries::TrailBytes(high, first_is_trail, &last_is_lead);
      ASSERT_EQ(CharBoundaries::LastIsLead(high, first_is_trail), last_is_lead) << std::hex << high;
    }
  }
}

TEST(TextLeftRightMid, CountBytesAndClamp) {
  EXPECT_EQ(TextLeft("abc", 2), "ab");
  EXPECT_EQ(TextLeft("abc", 9), "abc");
  EXPECT_EQ(TextLeft("abc", 0), "");
  EXPECT_EQ(TextLeft("abc", -1), "");
  EXPECT_EQ(TextRight("abc", 2), "bc");
  EXPECT_EQ(TextRight("abc", 9), "abc");
  EXPECT_EQ(TextRight("abc", 0), "");
  EXPECT_EQ(TextMid("abcde", 2, 3), "bcd");
  EXPECT_EQ(TextMid("abcde", 4, 9), "de");
  EXPECT_EQ(TextMid("abcde", 0, 2), "");
  EXPECT_EQ(TextMid("abcde", 6, 1), "");
  EXPECT_EQ(TextMid("abcde", 2, 0), "");
  // Byte counts may cut a two-byte character.
  EXPECT_EQ(TextLeft(kZhong + kWen, 3), kZhong + "\xCE");
}

TEST(TextTrimAndRemoveBlanks, DropBlanksAtTheEndsOrEverywhere) {
  struct Case {
    Text text, trimmed, without_blanks;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "ab"},
      {kFullSpace + "x" + kFullSpace + " ", "x", "x"},
      {" \ta\t ", "\ta\t", "\ta\t"},  // a tab next to a removed space stays
      {"\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n"},
      {"", "", ""},
      {"   ", "", ""},
      // B0 A1 is a character; the A1 after it is a lone lead, not half a blank.
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
      {"\xB0\xA1" + kFullSpace, "\xB0\xA1", "\xB0\xA1"},
      {kZhong + " " + kWen, kZhong + " " + kWen, kZhong + kWen},
      {"x\xA1", "x\xA1", "x\xA1"},  // lone lead byte at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextTrim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(TextTrim(Text(c.text)), c.trimmed) << c.text;  // in place
    EXPECT_EQ(TextRemoveBlanks(c.text), c.without_blanks) << c.text;
  }
}

TEST(TextReplace, ReplacesAsManyMatchesAsAskedFromTheStartGiven) {
  struct Case {
    Text text, what, with;
    int start, count;
    bool match_case;
    Text expected;
  };
  const Case cases[] = {
      {"a-b-c", "-", "+", 1, kAll, true, "a+b+c"},
      {"a-b-c", "-", "", 1, kAll, true, "abc"},
      {"a-b-c", "-", "+", 3, kAll, true, "a-b+c"},  // earlier bytes stay
      {"a-b-c", "-", "+", 1, 1, true, "a+b-c"},
      {"a-b-c", "-", "+", 1, 0, true, "a-b-c"},
      {"a-b-c", "-", "+", 6, kAll, true, "a-b-c"},
      {"a-b-c", "", "+", 1, kAll, true, "a-b-c"},
      {"", "-", "+", 1, kAll, true, ""},
      {"aaaa", "aa", "b", 1, kAll, true, "bb"},  // non-overlapping
      {"Set-Cookie: a; set-cookie: b; SET-COOKIE: c", "Set-Cookie", "Set-Cookie", 1, kAll, false,
       "Set-Cookie: a; Set-Cookie: b; Set-Cookie: c"},
      {"Set-Cookie set-cookie", "Set-Cookie", "X", 1, kAll, true, "X set-cookie"},
      {"\xB0"
       "a"
       "a",
       "a", "b", 1, kAll, true,
       "\xB0"
       "ab"},
      {"\xB0"
       "A"
       "a",
       "a", "b", 1, kAll, false,
       "\xB0"
       "Ab"},
      // A match that ends in a lead byte leaves the next byte as its trail.
      {"\xB0"
       "a"
       "\xB0"
       "a",
       "\xB0", "x", 1, kAll, true, "xaxa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextReplace(c.text, c.what, c.with, c.start, c.count, c.match_case), c.expected)
        << c.text << " / " << c.what;
  }
}

TEST(TextSplit, SplitsAtEveryDelimiterIntoAListFromOne) {
  struct Case {
    Text text, delimiter;
    TextList expected;
  };
  const Case cases[] = {
      {"a;b;;c;", ";", {"a", "b", "", "c"}},  // empty middle item, no empty last item
      {";a", ";", {"", "a"}},
      {";", ";", {""}},
      {"", ";", {}},
      {"abc", "", {"abc"}},
      {"abc", ";", {"abc"}},
      {"a\r\nb\r\n", "\r\n", {"a", "b"}},
      // The ";" byte inside no character here, but 0x3B cannot be a trail of these.
      {kZhong + ";" + kWen, ";", {kZhong, kWen}},
      // "\x5C" as a trail byte is not the delimiter "\".
      {"\xB0\x5C"
       "a\\b",
       "\\",
       {"\xB0\x5C"
        "a",
        "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TextSplit(c.text, c.delimiter), c.expected) << c.text;
}

// A heap buffer of exactly the text's bytes, with no terminator after it, so that the
// address sanitizer sees any read past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view bytes) : bytes_(new char[bytes.size()]), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

TEST(InvalidCodePage936, NeverReadsPastTheEnd) {
  const std::string_view inputs[] = {"\xD6", "ab\xA1", "\x80", "\xFF", "\xFF\xFF\xFF", "x\xA1\xA1\xA1", "\x80 \xFF"};
  for (std::string_view input : inputs) {
    const ExactBuffer text(input);
    const ExactBuffer lead("\xA1");
    EXPECT_EQ(TextFind(text.view(), lead.view()), TextFind(Text(input), "\xA1")) << input;
    (void)TextFind(text.view(), lead.view(), 1, true);
    (void)TextTrim(text.view());
    (void)TextRemoveBlanks(text.view());
    (void)TextReplace(text.view(), lead.view(), "x");
    (void)TextReplace(text.view(), lead.view(), "x", 1, kAll, false);
    (void)TextSplit(text.view(), lead.view());
    (void)TextSplit(text.view(), " ");
  }
  // The trimmed text never ends inside the buffer's last, lone lead byte.
  EXPECT_EQ(TextTrim(ExactBuffer(" \xA1").view()), "\xA1");
}

TEST(TextList, IndexesFromOne) {
  TextList list;
  list.Append("a");
  list.Append("");
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[2], "");
  EXPECT_THROW((void)list[0], std::out_of_range);
  EXPECT_THROW((void)list[3], std::out_of_range);
}

TEST(TextCompareAndConcat, UnsignedBytewise) {
  EXPECT_EQ(TextCompare("a", "a"), 0);
  EXPECT_LT(TextCompare("a", "b"), 0);
  EXPECT_GT(TextCompare("\x80", "a"), 0);  // unsigned
  EXPECT_LT(TextCompare("a", "ab"), 0);
  EXPECT_GT(TextCompare("A", ""), 0);
  EXPECT_NE(TextCompare("a", "A"), 0);
  EXPECT_EQ(TextConcat("a", Text("b"), std::string_view("c")), "abc");
  EXPECT_EQ(TextConcat(), "");
}

TEST(TextFromNumber, IntegersAndRealsIgnoreTheLocale) {
  // A comma-decimal locale, if this machine has one, must not change anything.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");

  EXPECT_EQ(TextFromNumber(0), "0");
  EXPECT_EQ(TextFromNumber(-42), "-42");
  EXPECT_EQ(TextFromNumber(2147483647), "2147483647");
  EXPECT_EQ(TextFromNumber(3.0), "3");
  EXPECT_EQ(TextFromNumber(10.0), "10");
  EXPECT_EQ(TextFromNumber(0.5), "0.5");
  EXPECT_EQ(TextFromNumber(-2.25), "-2.25");
  EXPECT_EQ(TextFromNumber(1.0 / 3.0), "0.3333333333333");
  EXPECT_EQ(TextFromNumber(1e20), "1e+20");
  EXPECT_EQ(TextFromNumber(123456789012345.0), "1.234567890123e+14");

  std::setlocale(LC_ALL, saved.c_str());
}

TEST(TextFromBytes, EndsAtTheFirstZero) {
  EXPECT_EQ(TextFromBytes(Bytes{'a', 'b'}), "ab");
  EXPECT_EQ(TextFromBytes(Bytes{'a', 0, 'b'}), "a");
  EXPECT_EQ(TextFromBytes(Bytes{}), "");
  EXPECT_EQ(BytesFromText("ab"), (Bytes{'a', 'b'}));
}

TEST(IntFromReal, TruncatesTowardZero) {
  EXPECT_EQ(IntFromReal(2.9), 2);
  EXPECT_EQ(IntFromReal(-2.9), -2);
  EXPECT_EQ(IntFromReal(1e300), 2147483647);
  EXPECT_EQ(IntFromReal(-1e300), -2147483647 - 1);
}

}  // namespace
}  // namespace zl

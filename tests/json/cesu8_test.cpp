/*
 * Compares Utf8FromCesu8 with byte strings written out by hand: valid text passes unchanged,
 * surrogate pairs join into one four-byte character, and broken input becomes U+FFFD.
 */
#include "json/cesu8.h"

#include <gtest/gtest.h>

#include <string>

namespace zl {
namespace {

struct Cesu8Case {
  const char* what;
  std::string cesu8;
  std::string utf8;
};

TEST(Utf8FromCesu8, JoinsSurrogatePairsAndReplacesWhatIsBroken) {
  // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate's three
  // bytes become one U+FFFD, but a cut sequence gets one for each byte.
  const Cesu8Case cases[] = {
      {"ascii", "abc", "abc"},
      {"empty", "", ""},
      {"three-byte characters", "\xE7\xAB\xB9\xE5\xB2\x9A", "\xE7\xAB\xB9\xE5\xB2\x9A"},
      {"surrogate pair of U+1F600", "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
      {"pair between letters", "a\xED\xA0\xBD\xED\xB8\x80z", "a\xF0\x9F\x98\x80z"},
      {"four-byte UTF-8 stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"high surrogate alone", "\xED\xA0\xBDx", "\xEF\xBF\xBDx"},
      {"high surrogate at the end", "\xED\xA0\xBD", "\xEF\xBF\xBD"},
      {"low surrogate alone", "\xED\xB8\x80", "\xEF\xBF\xBD"},
      {"two highs", "\xED\xA0\xBD\xED\xA0\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut sequence at the end", "a\xE7\xAB", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"stray continuation byte", "\x80", "\xEF\xBF\xBD"},
      {"overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"zero byte passes", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Cesu8Case& c : cases) {
    EXPECT_EQ(Utf8FromCesu8(c.cesu8), c.utf8) << c.what;
  }
}

}  // namespace
}  // namespace zl

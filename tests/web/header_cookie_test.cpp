/*
 * Checks the text helpers for headers and cookies with tables of cases: splitting a line or a pair
 * into name and value, cutting out what lies between two markers, and merging or normalising
 * cookie lists. MergeCookies and NormaliseCookies also rewrite their arguments, so those loops
 * work on copies and check both the result and the changed text.
 */
#include "web/header_cookie.h"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(HeaderLine, NameAndValue) {
  struct Case {
    Text line, name, value;
  };
  // Blanks around the name and the value go, and so does the byte pair A1 A1 around a name, but
  // tabs around a value stay. A line without a colon has neither name nor value.
  const Case cases[] = {
      {"Accept-Language: zh-cn", "Accept-Language", "zh-cn"},
      {"  Host :  a:b  ", "Host", "a:b"},  // only the first colon splits
      {"no colon here", "", ""},
      {":value", "", "value"},
      {"Name:", "Name", ""},
      {"\xA1\xA1X\xA1\xA1:\tv\t", "X", "\tv\t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderName(c.line), c.name) << c.line;
    EXPECT_EQ(HeaderValue(c.line), c.value) << c.line;
  }
}

TEST(CookiePair, NameTrimmedValueNot) {
  EXPECT_EQ(CookieName(" a =1"), "a");
  EXPECT_EQ(CookieValue(" a = 1 "), " 1 ");
  // Without an equals sign the whole text is the name.
  EXPECT_EQ(CookieName(" x "), "x");
  EXPECT_EQ(CookieValue(" x "), "");
  EXPECT_EQ(CookieValue("a=b=c"), "b=c");
}

TEST(TextBetween, GivesWhatLiesBetweenTheMarkers) {
  struct Case {
    Text text, start_marker, end_marker;
    int start;
    bool ignore_case;
    Text expected;
  };
  // The last case shows that a number sign followed by those four bytes in a marker matches a
  // double quote in the text.
  const Case cases[] = {
      {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", 1, false, " a=1"},
      {"set-cookie: a=1;", "Set-Cookie:", ";", 1, false, ""},
      {"set-cookie: a=1;", "Set-Cookie:", ";", 1, true, " a=1"},
      {"abc", "x", "c", 1, false, ""},     // start marker absent
      {"abc", "a", "x", 1, false, ""},     // end marker absent after it
      {"cab", "a", "c", 1, false, ""},     // end marker only before it
      {"abc", "a", "", 1, false, ""},      // empty end marker
      {"ab", "a", "b", 1, false, ""},      // markers side by side
      {"a1a2b", "a", "b", 2, false, "2"},  // search from the start position
      {"name=\"v\";", "name=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", 1, false, "v"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.start_marker, c.end_marker, c.start, c.ignore_case), c.expected)
        << c.text << " / " << c.start_marker << " / " << c.end_marker;
  }
}

TEST(MergeCookies, ReturnedCookiesReplaceOrJoinTheSentOnes) {
  struct Case {
    const char* what;
    Text cookies, returned;
    Text cookies_after, returned_after;
  };
  // In the first case b=3 takes the place of b=2, c=4 joins at the end, and the returned list
  // loses its blanks. When nothing but blanks came back, the caller's cookies keep even their
  // spacing.
  const Case cases[] = {
      {"update and add", "a=1; b=2", "b=3; c=4", "a=1; b=3; c=4; ", "b=3;c=4"},
      {"deleted", "a=1; b=2", "b=deleted", "a=1; ", "b=deleted"},
      {"empty value keeps the old", "a=1", "a=", "a=1; ", "a="},
      {"nothing returned", "a=1; b=2", "", "a=1; b=2", ""},
      {"only blanks returned", " a=1 ", "  \xA1\xA1 ", " a=1 ", ""},
      {"returned twice: last non-empty wins", "", "x=1; x=2; x=", "x=2; ", "x=1;x=2;x="},
      {"submitted twice: only the first takes it", "a=1; a=2", "a=3", "a=3; a=2; ", "a=3"},
      {"names are case-sensitive", "A=1", "a=2", "A=1; a=2; ", "a=2"},
      {"Deleted is not deleted", "a=1", "a=Deleted", "a=Deleted; ", "a=Deleted"},
      {"valueless pairs vanish", "a; b=2", "c=3", "b=2; c=3; ", "c=3"},
      {"blanks in values go", "a=x y", "b=1", "a=xy; b=1; ", "b=1"},
  };
  for (const Case& c : cases) {
    Text cookies = c.cookies;
    Text returned = c.returned;
    const Text result = MergeCookies(cookies, returned);
    EXPECT_EQ(cookies, c.cookies_after) << c.what;
    EXPECT_EQ(result, c.cookies_after) << c.what;
    EXPECT_EQ(returned, c.returned_after) << c.what;
  }
}

TEST(NormaliseCookies, WritesEveryPairAsNameEqualsValueAndASeparator) {
  struct Case {
    Text cookies, expected;
  };
  // An empty piece between two separators becomes "=; ", while an empty piece at the end is
  // dropped.
  const Case cases[] = {
      {"a=1; x; b=2", "a=1; x=; b=2; "},
      {"", ""},
      {"a=1;", "a=1; "},  // a trailing ";" adds no "=; "
      {"a=1;;b=2", "a=1; =; b=2; "},
      {" a = 1 ", "a=1; "},
  };
  for (const Case& c : cases) {
    Text cookies = c.cookies;
    EXPECT_EQ(NormaliseCookies(cookies), c.expected) << c.cookies;
    EXPECT_EQ(cookies, c.expected) << c.cookies;
  }
}

}  // namespace
}  // namespace zl

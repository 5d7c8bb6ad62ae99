/*
 * Checks the UTF-8 script that ScriptText builds from code page 936 pieces: Code leaves quotes and
 * backslashes as they are, while Escaped makes a text fit between single quotes.
 */
#include "json/script_text.h"

#include <gtest/gtest.h>

#include "platform/text/code_page.h"

namespace zl {
namespace {

struct EscapeCase {
  const char* what;
  Text text;         // code page 936
  std::string utf8;  // what lands between the quotes
};

TEST(ScriptText, EscapesTextsForSingleQuotes) {
  // In D5 5C the second byte belongs to the character, so escaping byte by byte would split it. A
  // stray 81 becomes U+FFFD and must not swallow the quote after it, which still needs its
  // backslash.
  const EscapeCase cases[] = {
      {"plain", "abc", "abc"},
      {"empty", "", ""},
      {"single quote", "it's", "it\\'s"},
      {"backslash", "a\\b", "a\\\\b"},
      {"CR and LF", "a\r\nb", "a\\r\\nb"},
      {"double quote stays", "\"", "\""},
      {"Chinese", Cp936("竹岚软件"), "竹岚软件"},
      {"second byte 0x5C is no backslash", "\xD5\x5C", "誠"},
      {"second byte 0x5C then a quote", "\xD5\x5C'", "誠\\'"},
      {"lone lead byte before a quote", "\x81'", "\xEF\xBF\xBD\\'"},
      {"lone lead byte before a backslash", "\xFF\\", "\xEF\xA3\xB5\\\\"},
      {"lead byte at the end", "a\x81", "a\xEF\xBF\xBD"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(ScriptText().Escaped(c.text).Utf8(), c.utf8) << c.what;
  }
}

TEST(ScriptText, PlacesCodeAsItStandsInUtf8) {
  ScriptText script;
  script.Code("da.").Code(Cp936("名称")).Code("='").Escaped("'\\").Code("'");
  EXPECT_EQ(script.Utf8(), "da.名称='\\'\\\\'");
}

}  // namespace
}  // namespace zl

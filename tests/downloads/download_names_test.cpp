// The names a download is offered under, read from the server's
// Content-Disposition as browsers read it, and the partial name its data
// arrives under.

#include <gtest/gtest.h>

#include <string>

#include "downloads/download_names.h"

namespace zl::gtk {
namespace {

std::string Repeated(const std::string& piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

struct NameCase {
  const char* name;
  std::string disposition;  // the header's bytes as sent
  std::string fallback;     // WebKit's suggestion
  std::string offered;
};

const NameCase kNames[] = {
    {"PlainName", "attachment; filename=\"setup.exe\"", "x", "setup.exe"},
    {"Token", "attachment; filename=setup.exe", "x", "setup.exe"},
    // 竹岚记事本 in code page 936, as many Chinese servers send it.
    {"RawGbk", "attachment; filename=\"\xD6\xF1\xE1\xB0\xBC\xC7\xCA\xC2\xB1\xBE.zip\"", "x", "竹岚记事本.zip"},
    {"PercentEncodedUtf8", "attachment; filename=\"%E7%AB%B9%E5%B2%9A.zip\"", "x", "竹岚.zip"},
    // Decoding that gives no UTF-8 leaves the name as sent.
    {"PercentEncodedNotUtf8", "attachment; filename=\"%D6%F1.zip\"", "x", "%D6%F1.zip"},
    {"PercentSignAlone", "attachment; filename=\"100%.zip\"", "x", "100%.zip"},
    {"Rfc5987Utf8", "attachment; filename*=UTF-8''%E7%AB%B9%E5%B2%9A.zip", "x", "竹岚.zip"},
    {"Rfc5987WinsOverPlain", "attachment; filename=\"plain.zip\"; filename*=utf-8''%E7%AB%B9.zip", "x", "竹.zip"},
    {"Rfc5987Gbk", "attachment; filename*=GBK''%D6%F1.zip", "x", "竹.zip"},
    {"Rfc5987Latin1", "attachment; filename*=iso-8859-1'en'caf%E9.zip", "x", "café.zip"},
    {"Rfc5987UnknownCharsetFallsBackToPlain", "attachment; filename*=koi8-r''%C1.zip; filename=\"a.zip\"", "x",
     "a.zip"},
    {"ControlCharactersKeepTheExtension", "attachment; filename*=UTF-8''ab%01cd%0Aef%7F.zip", "x", "ab_cd_ef_.zip"},
    {"C1Control", "attachment; filename*=UTF-8''a%C2%85b.zip", "x", "a_b.zip"},
    // NUL is a control character like the rest: the name and its extension stay.
    {"NulLikeTheOtherControls", "attachment; filename*=UTF-8''a%00b.zip; filename=\"c.zip\"", "x", "a_b.zip"},
    {"ControlsInRfc5987LikeInPlain", "attachment; filename*=UTF-8''ab%0Acd%09ef%00.zip", "x", "ab_cd_ef_.zip"},
    {"ControlsInPlain", "attachment; filename=\"ab\ncd\tef\x01.zip\"", "x", "ab_cd_ef_.zip"},
    // The edges of the control ranges: U+001F and U+0080 to U+009F go, U+0020 and U+00A0 stay.
    {"UnitSeparator", "attachment; filename*=UTF-8''a%1Fb%20c.zip", "x", "a_b c.zip"},
    {"UnitSeparatorInPlain",
     "attachment; filename=\"a\x1F"
     "b.zip\"",
     "x", "a_b.zip"},
    {"C1Edges", "attachment; filename*=UTF-8''a%C2%80b%C2%9Fc%C2%A0d.zip", "x", "a_b_c\u00A0d.zip"},
    {"C1InPlain",
     "attachment; filename=\"a\xC2\x9F"
     "b.zip\"",
     "x", "a_b.zip"},
    // An invalid filename* gives way to filename=, before it or after it.
    {"InvalidRfc5987FallsBackToPlain", "attachment; filename*=UTF-8''%FF%FE.zip; filename=\"plain.zip\"", "x",
     "plain.zip"},
    {"PlainBeforeInvalidRfc5987", "attachment; filename=\"plain.zip\"; filename*=UTF-8''%C3%28.zip", "x", "plain.zip"},
    {"BadEscapeInRfc5987", "attachment; filename*=UTF-8''a%G1.zip; filename=\"plain.zip\"", "x", "plain.zip"},
    // Two filename= parameters: the first wins, as in browsers.
    {"TwoPlainNamesFirstWins", "attachment; filename=\"first.zip\"; filename=\"second.zip\"", "x", "first.zip"},
    {"TwoRfc5987NamesFirstWins", "attachment; filename*=UTF-8''one.zip; filename*=UTF-8''two.zip", "x", "one.zip"},
    {"RawUtf8", "attachment; filename=\"竹岚.zip\"", "x", "竹岚.zip"},
    {"RawUtf8WithinLatin1", "attachment; filename=\"café.zip\"", "x", "café.zip"},
    {"QuotedEscapes", "attachment; filename=\"a\\\"b.zip\"", "x", "a\"b.zip"},
    {"ParentFolders", "attachment; filename=\"../../up.zip\"", "x", "up.zip"},
    {"AbsolutePath", "attachment; filename=\"/etc/abs.zip\"", "x", "abs.zip"},
    {"Backslashes", "attachment; filename=\"..\\\\..\\\\win.zip\"", "x", "win.zip"},
    {"HiddenFile", "attachment; filename=\".bashrc\"", "x", "bashrc"},
    // WebKit's suggestion carries the MIME type's extension, which a bare name takes.
    {"HiddenFileSentAsZip", "attachment; filename=\".bashrc\"", "bashrc.zip", "bashrc.zip"},
    {"NoExtensionSentAsZip", "attachment; filename=\"README\"", "README.zip", "README.zip"},
    {"ExtensionKept", "attachment; filename=\"notes.txt\"", "notes.zip", "notes.txt"},
    {"DotDot", "attachment; filename=\"..\"", "x", "download"},
    {"TrailingDotsAndSpaces", "attachment; filename=\"a.zip. . \"", "x", "a.zip"},
    {"NoDisposition", "", "from-webkit.zip", "from-webkit.zip"},
    {"DispositionWithoutName", "attachment", "from-webkit.zip", "from-webkit.zip"},
    {"FallbackNotUtf8", "", "\xD6\xF1.zip", "竹.zip"},
    {"NothingAtAll", "", "", "download"},
    {"ThreeHundredAscii", "attachment; filename=\"" + Repeated("a", 300) + ".zip\"", "x", Repeated("a", 251) + ".zip"},
    // Whole characters only: 83 of three bytes and the extension make 253 bytes.
    {"OverTwoHundredFiftyFiveBytes", "attachment; filename=\"" + Repeated("长", 100) + ".zip\"", "x",
     Repeated("长", 83) + ".zip"},
    // A long extension (15 bytes with its dot) is kept whole when the name is shortened.
    {"LongExtensionKept", "attachment; filename=\"" + Repeated("a", 300) + ".AppImage-x8664\"", "x",
     Repeated("a", 240) + ".AppImage-x8664"},
    {"LongExtensionKeptWithWholeCharacters", "attachment; filename=\"" + Repeated("长", 100) + ".AppImage-x8664\"", "x",
     Repeated("长", 80) + ".AppImage-x8664"},
    // An "extension" too long to be one is cut like the rest.
    {"LongTailIsNoExtension", "attachment; filename=\"a." + Repeated("b", 300) + "\"", "x", "a." + Repeated("b", 253)},
};

class OfferedFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(OfferedFileNameTest, ReadAsABrowserReadsIt) {
  const NameCase& c = GetParam();
  const std::string offered = OfferedFileName(c.disposition, c.fallback);
  EXPECT_EQ(offered, c.offered);
  EXPECT_LE(offered.size(), kNameMaxBytes);
}

INSTANTIATE_TEST_SUITE_P(Names, OfferedFileNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& param) { return param.param.name; });

TEST(HeaderBytesTest, UndoesWebKitsLatinOneReading) {
  // 竹 (E7 AB B9) as WebKit hands it on: three Latin-1 characters.
  EXPECT_EQ(HeaderBytes("\xC3\xA7\xC2\xAB\xC2\xB9"), "\xE7\xAB\xB9");
  EXPECT_EQ(HeaderBytes("caf\xC3\x83\xC2\xA9"), "caf\xC3\xA9");  // café
  // Already UTF-8: beyond Latin-1, or giving no UTF-8 when read back.
  EXPECT_EQ(HeaderBytes("\xE7\xAB\xB9"), "\xE7\xAB\xB9");
  EXPECT_EQ(HeaderBytes("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(HeaderBytes("plain"), "plain");
}

TEST(PartialFileNameTest, SaysPartialAndLeavesRoomForWebKit) {
  EXPECT_EQ(PartialFileName("setup.exe", 1), "setup.exe.part");
  EXPECT_EQ(PartialFileName("setup.exe", 2), "setup.exe.2.part");
  const std::string longest = Repeated("长", 85);  // 255 bytes, a name the dialog allows
  const std::string partial = PartialFileName(longest, 1);
  EXPECT_LE(partial.size() + kWebKitPartSuffix.size(), kNameMaxBytes);
  EXPECT_EQ(partial, Repeated("长", 79) + ".part");  // whole characters only
}

}  // namespace
}  // namespace zl::gtk

// The conversions look single characters up once the converter has answered
// for them; whatever the text, they must give what the converter gives for the
// whole of it.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/text/code_page.h"

namespace zl {
namespace {

// The converter itself, as the program opens it, "?" for what it cannot hold.
class DirectConverter {
 public:
  DirectConverter() {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open("windows-936-2000", &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // Without this the converter would write its own substitution character. It affects only the
    // direction from Unicode; bytes that cannot be decoded still become U+FFFD.
    ucnv_setFromUCallBack(converter_, QuestionMark, nullptr, nullptr, nullptr, &status);
  }
  ~DirectConverter() { ucnv_close(converter_); }
  // A copy would close the same converter a second time.
  DirectConverter(const DirectConverter&) = delete;
  DirectConverter& operator=(const DirectConverter&) = delete;

  std::u16string ToUtf16(const std::string& text) {
    // A byte gives at most one UTF-16 unit; the extra place is for the terminator that
    // ucnv_toUChars writes. The returned length leaves it out, so the resize below drops it.
    std::u16string units(text.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter_, units.data(), static_cast<int32_t>(units.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &status);
    units.resize(static_cast<std::size_t>(length));
    return units;
  }

  std::string FromUtf16(const std::u16string& units) {
    // ucnv_fromUnicode keeps state from call to call, unlike ucnv_toUChars, which resets by
    // itself.
    ucnv_resetFromUnicode(converter_);
    // Two bytes per unit are enough, since a surrogate pair, two units long, comes out as a single
    // "?".
    std::string text(units.size() * 2 + 1, '\0');
    char* target = text.data();
    const UChar* source = units.data();
    UErrorCode status = U_ZERO_ERROR;
    // The true flushes: the text is whole, so nothing is held back for a later call. The call
    // moves target, which then marks the end of the output.
    ucnv_fromUnicode(converter_, &target, text.data() + text.size(), &source, source + units.size(), nullptr, true,
                     &status);
    text.resize(static_cast<std::size_t>(target - text.data()));
    return text;
  }

 private:
  static void QuestionMark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                           UConverterCallbackReason reason, UErrorCode* status) {
    // The other reasons announce a reset, close or clone and bring no character to replace. For
    // these three the error must be cleared, or the conversion would stop here.
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
  }

  UConverter* converter_ = nullptr;
};

// Every character, twice: once looked up for the first time, once as known.
TEST(CodePage936, EveryCharacterConvertsAsTheConverterConvertsIt) {
  DirectConverter direct;
  std::u16string every_unit;
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. Without the
  // 2048 surrogates, 63487 units remain.
  for (char32_t unit = 1; unit <= 0xFFFF; ++unit) {
    if (unit < 0xD800 || unit > 0xDFFF) every_unit += static_cast<char16_t>(unit);
  }
  std::string every_character;
  for (int first = 0x80; first <= 0xFF; ++first) {
    // These two bytes are characters by themselves. The 126 between them are lead bytes, each
    // paired with 190 trail bytes: 0x40 to 0xFE without 0x7F.
    if (first == 0x80 || first == 0xFF) {
      every_character += static_cast<char>(first);
      continue;
    }
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      every_character += static_cast<char>(first);
      every_character += static_cast<char>(trail);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Cp936FromUtf16(every_unit), direct.FromUtf16(every_unit));
    EXPECT_EQ(Utf16FromCp936(every_character), direct.ToUtf16(every_character));
  }
}

TEST(CodePage936, LookedUpCharactersConvertAsTheConverterConvertsTheWholeText) {
  DirectConverter direct;
  // The fixed seed repeats the same rounds on each run with the same standard library.
  std::mt19937 random(936);
  const auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    // Code page 936 bytes: ASCII, whole characters, the single bytes 0x80 and
    // 0xFF, and now and then a lead byte without a trail byte.
    std::string text;
    std::u16string units;
    for (int i = below(12); i > 0; --i) {
      // Only every third round can draw 7, the broken lead byte; the others hold whole characters
      // only.
      switch (below(round % 3 == 0 ? 8 : 7)) {
        case 0:
          text += static_cast<char>(below(0x80));
          break;
        case 1:
          text += below(2) ? '\x80' : '\xFF';
          break;
        case 7:
          text += static_cast<char>(0x81 + below(0x7E));
          // A byte below 0x40 cannot be a trail byte. Without one, the next step's first byte may
          // happen to complete the pair.
          if (below(2)) text += static_cast<char>(below(0x40));
          break;
        default: {
          text += static_cast<char>(0x81 + below(0x7E));
          int trail = 0x40 + below(0xBF);
          if (trail == 0x7F) trail = 0x80;
          text += static_cast<char>(trail);
        }
      }
      // UTF-16: ASCII, Chinese, symbols, what code page 936 lacks, pairs and
      // lone surrogates.
      switch (below(6)) {
        case 0:
          units += static_cast<char16_t>(below(0x80));
          break;
        case 1:
          units += static_cast<char16_t>(0x4E00 + below(0x5200));
          break;
        case 2:
          units += static_cast<char16_t>(0x80 + below(0x3000));
          break;
        case 3:
          units += static_cast<char16_t>(0xE000 + below(0x2000));
          break;
        case 4:
          units += u"\U0001F600";
          break;
        default:
          units += static_cast<char16_t>(0xFF00 + below(0xFF));
      }
    }
    ASSERT_EQ(Utf16FromCp936(text), direct.ToUtf16(text)) << round;
    // Well-formed UTF-16 only, as the program converts.
    if (round % 2 == 0) units.erase(std::remove(units.begin(), units.end(), u'\xD83D'), units.end());
    std::u16string well_formed;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
      const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
      // A pair is copied whole and the index moved past its low half; a half without its partner
      // is left out.
      if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        well_formed += units[i];
        well_formed += units[++i];
      } else if (!high && !low) {
        well_formed += units[i];
      }
    }
    ASSERT_EQ(Cp936FromUtf16(well_formed), direct.FromUtf16(well_formed)) << round;
  }
}

}  // namespace
}  // namespace zl

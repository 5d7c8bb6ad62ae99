// The conversions at the program's borders, fed any bytes: as UTF-8 from the
// catalogue and as a code-page-936 text. Their results are checked against ICU's
// own UTF-8 and UTF-16 handling, and round trips are checked where they must hold.
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/encoding.h"
#include "platform/text/code_page.h"

namespace {

using zl::Bytes;
using zl::Text;

void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

// UTF-8 to UTF-16 by ICU, one U+FFFD for each maximal ill-formed subpart.
std::u16string DecodeUtf8(std::string_view utf8) {
  std::u16string units(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  Check(U_SUCCESS(status), "ICU decodes any bytes with substitutes");
  units.resize(static_cast<std::size_t>(length));
  return units;
}

std::string EncodeUtf8(const std::u16string& units) {
  std::string utf8(units.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  Check(U_SUCCESS(status), "ICU encodes any units with substitutes");
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

std::u32string CodePoints(const std::u16string& units) {
  std::u32string points;
  for (std::size_t i = 0; i < units.size();) {
    UChar32 point = 0;
    U16_NEXT(units.data(), i, units.size(), point);
    points.push_back(static_cast<char32_t>(point));
  }
  return points;
}

std::u16string UnitsOf(const Bytes& utf16le) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    units.push_back(static_cast<char16_t>(utf16le[i] | (utf16le[i + 1] << 8)));
  }
  return units;
}

void CheckUtf8ToAnsi(const Bytes& bytes) {
  const Text text = zl::Utf8ToAnsi(bytes);
  Check(text.find('\0') == Text::npos, "Utf8ToAnsi gives no zero byte");
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::string content(bytes.begin(), zero);
  Check(zl::Utf8ToAnsi(Bytes(bytes.begin(), zero)) == text, "Utf8ToAnsi ends at the first zero byte");

  // Ill-formed input reads as if each maximal subpart were written U+FFFD.
  const std::u16string decoded = DecodeUtf8(content);
  const std::string cleaned = EncodeUtf8(decoded);
  Check(zl::Utf8ToAnsi(Bytes(cleaned.begin(), cleaned.end())) == text,
        "Utf8ToAnsi replaces each ill-formed subpart with one character");

  // Every character comes back as itself or as "?", one for one.
  const std::u32string before = CodePoints(decoded);
  const std::u32string after = CodePoints(zl::Utf16FromCp936(text));
  Check(before.size() == after.size(), "Utf8ToAnsi keeps one character for each");
  for (std::size_t i = 0; i < before.size(); ++i) {
    Check(after[i] == before[i] || after[i] == U'?', "Utf8ToAnsi keeps each character or writes ?");
  }
}

void CheckAnsiToUtf16(const Text& text) {
  const Bytes with = zl::AnsiToUtf16(text);
  const Bytes without = zl::AnsiToUtf16(text, true);
  const std::string_view content(text.c_str());
  if (content.empty()) {
    Check(with.empty() && without.empty(), "the empty text gives empty bytes");
    return;
  }
  Check(with.size() % 2 == 0 && with.size() >= 4, "AnsiToUtf16 gives whole units and a terminator");
  Check(with[with.size() - 1] == 0 && with[with.size() - 2] == 0, "AnsiToUtf16 ends with a zero unit");
  Check(Bytes(with.begin(), with.end() - 2) == without, "without_terminator drops only the zero unit");
  const std::u16string units = UnitsOf(without);
  Check(units.find(u'\0') == std::u16string::npos, "no zero unit before the terminator");
  Check(zl::AnsiToUtf16(Text(content)) == with, "AnsiToUtf16 ends at the first zero byte");

  // Each byte gives at most one unit, and undecodable bytes become U+FFFD.
  Check(units.size() <= content.size(), "AnsiToUtf16 gives at most one unit a byte");
  if (units.find(u'\uFFFD') == std::u16string::npos) {
    // A text that decodes throughout comes back unchanged from UTF-8.
    const std::string utf8 = EncodeUtf8(units);
    Check(zl::Utf8ToAnsi(Bytes(utf8.begin(), utf8.end())) == content,
          "a code-page-936 text goes to UTF-16 and back unchanged");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  CheckUtf8ToAnsi(bytes);
  CheckAnsiToUtf16(Text(bytes.begin(), bytes.end()));
  return 0;
}

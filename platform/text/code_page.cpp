#include "platform/text/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zl {
namespace {

// "windows-936" is also an alias of another table; this one matches the Windows
// code page at its edges (0x80, 0xFF and the user-defined areas).
constexpr const char* kCodePage936 = "windows-936-2000";

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenCodePage936() {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(kCodePage936, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// Opening a converter costs more than converting a title, and a catalogue has
// thousands: each thread keeps one for each direction (the other one is below,
// with its callback). ucnv_toUChars resets its converter itself.
UConverter* ToUnicodeConverter() {
  thread_local const Converter converter = OpenCodePage936();
  return converter.get();
}

// ICU's own substitute callback silently drops default-ignorable characters such as
// U+200B and U+FEFF; the program wants "?" for every character it cannot hold.
void WriteQuestionMark(const void* /*context*/, UConverterFromUnicodeArgs* args, const UChar* /*units*/,
                       int32_t /*length*/, UChar32 /*code_point*/, UConverterCallbackReason reason,
                       UErrorCode* status) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

// Appends the UTF-16 form of `utf8` to `units`.
void DecodeUtf8(std::string_view utf8, std::u16string& units) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 code_point = 0;
    // Replaces each maximal subpart of an ill-formed sequence with U+FFFD.
    U8_NEXT_OR_FFFD(bytes, i, length, code_point);
    if (U_IS_BMP(code_point)) {
      units.push_back(static_cast<char16_t>(code_point));
    } else {
      units.push_back(static_cast<char16_t>(U16_LEAD(code_point)));
      units.push_back(static_cast<char16_t>(U16_TRAIL(code_point)));
    }
  }
}

UConverter* FromUnicodeConverter() {
  thread_local const Converter converter = [] {
    Converter opened = OpenCodePage936();
    UErrorCode status = U_ZERO_ERROR;
    if (opened) ucnv_setFromUCallBack(opened.get(), WriteQuestionMark, nullptr, nullptr, nullptr, &status);
    return U_FAILURE(status) ? nullptr : std::move(opened);
  }();
  if (converter) ucnv_resetFromUnicode(converter.get());
  return converter.get();
}

// Appends the code page 936 form of well-formed UTF-16 to `text`, through the
// converter.
void ConvertToCp936(std::u16string_view units, Text& text) {
  if (units.empty()) return;
  UConverter* converter = FromUnicodeConverter();
  if (converter == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  // Code page 936 takes at most two bytes for one UTF-16 unit.
  const std::size_t start = text.size();
  text.resize(start + units.size() * 2);
  char* target = text.data() + start;
  const UChar* source = units.data();
  ucnv_fromUnicode(converter, &target, text.data() + text.size(), &source, source + units.size(), nullptr, true,
                   &status);
  text.resize(U_FAILURE(status) ? start : static_cast<std::size_t>(target - text.data()));
}

// The converter's answers for single characters, by thread. A long catalogue is
// hundreds of thousands of short runs of a few hundred distinct characters, and
// the code page is stateless: a run converts as its characters do one by one,
// so each character goes through the converter once and is then looked up.
struct CharacterCache {
  // A unit of the basic plane: bit 31 set once known, bits 16-17 the byte count
  // (1 or 2), bits 0-15 the bytes, first byte high.
  std::array<std::uint32_t, 65536> bytes_of;
  // Two bytes (lead << 8 | trail) or one byte from 0x80: bit 31 set once known,
  // bit 30 when the converter gives something else than one unit; bits 0-15 the unit.
  std::array<std::uint32_t, 65536> unit_of;
};

struct CacheFree {
  void operator()(CharacterCache* cache) const { std::free(cache); }
};

// Zeroed by calloc, whose pages cost memory only once a character is kept on
// them; null when there is no memory for it.
CharacterCache* Cache() {
  thread_local const std::unique_ptr<CharacterCache, CacheFree> cache(
      static_cast<CharacterCache*>(std::calloc(1, sizeof(CharacterCache))));
  return cache.get();
}

constexpr std::uint32_t kKnown = 1U << 31U;
constexpr std::uint32_t kNoUnit = 1U << 30U;

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Appends the code page 936 form of well-formed UTF-16 to `text`.
void AppendCp936(std::u16string_view units, Text& text) {
  CharacterCache* const cache = Cache();
  if (cache == nullptr || std::any_of(units.begin(), units.end(), IsSurrogate)) return ConvertToCp936(units, text);
  for (const char16_t unit : units) {
    std::uint32_t& known = cache->bytes_of[unit];
    if ((known & kKnown) == 0) {
      Text one;
      ConvertToCp936(std::u16string_view(&unit, 1), one);
      if (one.empty() || one.size() > 2) return ConvertToCp936(units, text);  // never seen: the converter decides
      const auto byte = [&one](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(one[at]));
      };
      known = kKnown | static_cast<std::uint32_t>(one.size()) << 16U |
              (one.size() == 2 ? byte(0) << 8U | byte(1) : byte(0));
    }
    if (((known >> 16U) & 3U) == 2) text += static_cast<char>((known >> 8U) & 0xFFU);
    text += static_cast<char>(known & 0xFFU);
  }
}

// Through the converter: each byte gives at most one unit.
std::u16string ConvertFromCp936(std::string_view text) {
  UConverter* converter = ToUnicodeConverter();
  if (converter == nullptr) return {};
  std::u16string units(text.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), text.data(),
                                       static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  units.resize(static_cast<std::size_t>(length));
  return units;
}

bool IsTrail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE); }

}  // namespace

Text Cp936FromUtf8(std::string_view utf8) {
  // ASCII reads the same in both and ends any malformed sequence before it, so
  // only the runs between ASCII bytes go through the converter: a catalogue of
  // megabytes never needs its whole UTF-16 form at once.
  Text text;
  text.reserve(utf8.size());
  std::u16string units;  // one run at a time
  const auto ascii = [&utf8](std::size_t at) { return static_cast<unsigned char>(utf8[at]) < 0x80U; };
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t end = at;
    while (end < utf8.size() && ascii(end)) ++end;
    text.append(utf8, at, end - at);
    at = end;
    while (end < utf8.size() && !ascii(end)) ++end;
    if (end > at) {
      units.clear();
      DecodeUtf8(utf8.substr(at, end - at), units);
      AppendCp936(units, text);
    }
    at = end;
  }
  return text;
}

Text Cp936FromUtf16(std::u16string_view units) {
  Text text;
  AppendCp936(units, text);
  return text;
}

std::u16string Utf16FromCp936(std::string_view text) {
  if (text.empty()) return {};
  // Whole characters are looked up; a text with a byte that begins none (a lead
  // byte at the end or before a byte that trails none) goes to the converter.
  CharacterCache* const cache = Cache();
  if (cache == nullptr) return ConvertFromCp936(text);
  std::u16string units;
  units.reserve(text.size());
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char first = byte(at);
    if (first < 0x80) {
      units += static_cast<char16_t>(first);
      ++at;
      continue;
    }
    const bool lead = first >= 0x81 && first <= 0xFE;
    if (lead && (at + 1 >= text.size() || !IsTrail(byte(at + 1)))) return ConvertFromCp936(text);
    const std::size_t length = lead ? 2 : 1;
    std::uint32_t& known = cache->unit_of[lead ? (static_cast<std::size_t>(first) << 8U | byte(at + 1)) : first];
    if ((known & kKnown) == 0) {
      const std::u16string one = ConvertFromCp936(text.substr(at, length));
      known = kKnown | (one.size() == 1 ? one[0] : kNoUnit);
    }
    if ((known & kNoUnit) != 0) return ConvertFromCp936(text);
    units += static_cast<char16_t>(known & 0xFFFFU);
    at += length;
  }
  return units;
}

std::string Utf8FromCp936(std::string_view text) {
  std::string utf8;
  AppendUtf8FromCp936(text, utf8);
  return utf8;
}

void AppendUtf8FromCp936(std::string_view text, std::string& utf8) {
  const std::u16string units = Utf16FromCp936(text);
  // Written in place: each unit takes at most three bytes.
  const std::size_t start = utf8.size();
  utf8.resize(start + units.size() * 3);
  std::size_t end = start;
  for (std::size_t i = 0; i < units.size();) {
    UChar32 code_point = 0;
    U16_NEXT_OR_FFFD(units.data(), i, units.size(), code_point);
    U8_APPEND_UNSAFE(utf8.data(), end, code_point);
  }
  utf8.resize(end);
}

bool IsValidUtf8(std::string_view bytes) {
  // With no substitute, ICU reports the first ill-formed sequence as an error.
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), U_SENTINEL, nullptr,
                       &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

}  // namespace zl

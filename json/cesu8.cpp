#include "json/cesu8.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/code_page.h"

namespace zl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Reads one sequence at `at`; sets `length` to the bytes it takes (1 for a bad byte).
char32_t DecodeOne(std::string_view text, std::size_t at, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t needed = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  if (lead < 0x80U) {
    *length = 1;
    return lead;
  } else if (lead >= 0xC2U && lead <= 0xDFU) {
    needed = 1;
    code_point = lead & 0x1FU;
    smallest = 0x80;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    needed = 2;
    code_point = lead & 0x0FU;
    smallest = 0x800;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    needed = 3;
    code_point = lead & 0x07U;
    smallest = 0x10000;
  } else {
    *length = 1;
    // Lone continuation bytes land here, as do C0 and C1, which could begin only overlong forms,
    // and F5 upward, which lies past U+10FFFF.
    return kReplacement;
  }
  // The bytes left include the lead: with needed 2 and two bytes left, the sequence is cut off.
  if (text.size() - at <= needed) {
    *length = 1;
    return kReplacement;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) {
      *length = 1;
      return kReplacement;
    }
    code_point = (code_point << 6U) | (byte & 0x3FU);
  }
  // Overlong forms stop here: E0 80 80 gives 0, below 0x800. Surrogates pass, because the caller
  // has to see them to pair them.
  if (code_point < smallest || code_point > 0x10FFFF) {
    *length = 1;
    return kReplacement;
  }
  *length = needed + 1;
  return code_point;
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (c >> 6U)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (c >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (c >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((c >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  }
}

// Calls `append` with each character of `cesu8`, surrogate pairs joined and the
// rest of what is not well-formed as U+FFFD.
template <typename Append>
void ForEachCharacter(std::string_view cesu8, Append append) {
  for (std::size_t at = 0; at < cesu8.size();) {
    std::size_t length = 0;
    char32_t c = DecodeOne(cesu8, at, &length);
    at += length;
    if (IsHighSurrogate(c) && at < cesu8.size()) {
      std::size_t next_length = 0;
      const char32_t next = DecodeOne(cesu8, at, &next_length);
      if (IsLowSurrogate(next)) {
        c = 0x10000 + ((c - 0xD800) << 10U) + (next - 0xDC00);
        at += next_length;
      }
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) c = kReplacement;
    append(c);
  }
}

}  // namespace

std::string Utf8FromCesu8(std::string_view cesu8) {
  std::string utf8;
  utf8.reserve(cesu8.size());
  ForEachCharacter(cesu8, [&utf8](char32_t c) { AppendUtf8(utf8, c); });
  return utf8;
}

std::u16string Utf16FromCesu8(std::string_view cesu8) {
  std::u16string units;
  units.reserve(cesu8.size());
  ForEachCharacter(cesu8, [&units](char32_t c) {
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10U)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FFU)));
    }
  });
  return units;
}

// A code-page-936 text as the engine's string of it: the characters the script
// lexer makes of the text between quotes, each UTF-16 unit in its own sequence
// (CESU-8), a lone surrogate as U+FFFD, as the script text's escaping has it.
std::string Cesu8FromCp936(std::string_view text) {
  const auto high = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto low = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  std::string cesu8;
  cesu8.reserve(text.size() + text.size() / 2);
  const auto append = [&cesu8](char32_t unit) {
    if (unit < 0x80) {
      cesu8 += static_cast<char>(unit);
    } else if (unit < 0x800) {
      cesu8 += static_cast<char>(0xC0U | (unit >> 6U));
      cesu8 += static_cast<char>(0x80U | (unit & 0x3FU));
    } else {
      cesu8 += static_cast<char>(0xE0U | (unit >> 12U));
      cesu8 += static_cast<char>(0x80U | ((unit >> 6U) & 0x3FU));
      cesu8 += static_cast<char>(0x80U | (unit & 0x3FU));
    }
  };
  // A character of code page 936 is one byte, or a lead byte (0x81 to 0xFE) and
  // the next, whatever that is: after either the converter starts afresh. So an
  // ASCII byte that no lead byte takes begins a run of plain ASCII, copied as
  // it stands, and only the runs between go through the converter.
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (std::size_t at = 0; at < text.size();) {
    if (byte(at) < 0x80U) {
      std::size_t end = at + 1;
      while (end < text.size() && byte(end) < 0x80U) ++end;
      cesu8.append(text, at, end - at);
      at = end;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && byte(end) >= 0x80U) end += (byte(end) >= 0x81U && byte(end) <= 0xFEU) ? 2 : 1;
    end = std::min(end, text.size());
    const std::u16string units = Utf16FromCp936(text.substr(at, end - at));
    for (std::size_t i = 0; i < units.size(); ++i) {
      const char32_t unit = units[i];
      if (high(unit) && i + 1 < units.size() && low(units[i + 1])) {
        append(unit);
        append(units[++i]);
      } else {
        append(high(unit) || low(unit) ? 0xFFFD : unit);
      }
    }
    at = end;
  }
  return cesu8;
}

}  // namespace zl

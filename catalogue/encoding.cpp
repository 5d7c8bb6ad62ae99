#include "catalogue/encoding.h"

#include <algorithm>

#include "platform/text/code_page.h"

namespace zl {

Text Utf8ToAnsi(std::span<const std::uint8_t> utf8) {
  // A zero byte decodes to a zero unit, and the text ends there.
  const auto zero = std::find(utf8.begin(), utf8.end(), std::uint8_t{0});
  return Cp936FromUtf8(
      std::string_view(reinterpret_cast<const char*>(utf8.data()), static_cast<std::size_t>(zero - utf8.begin())));
}

Bytes AnsiToUtf16(const Text& text, bool without_terminator) {
  const std::string_view content(text.c_str());  // up to the first zero byte
  if (content.empty()) return {};
  std::u16string units = Utf16FromCp936(content);
  if (!without_terminator) units.push_back(u'\0');

  Bytes bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {  // little-endian
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

}  // namespace zl

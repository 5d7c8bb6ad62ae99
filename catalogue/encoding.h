#pragma once
// Conversions at the program's borders: the catalogue arrives as UTF-8 and every
// text inside the program is code page 936. The UTF-16 form is for callers that
// hand texts to UTF-16 interfaces; the program itself sends none out that way.

#include <cstdint>
#include <span>

#include "platform/text/text.h"

namespace zl {

// UTF-8 bytes to a code-page-936 text. A malformed sequence becomes one U+FFFD per
// maximal subpart, and every character code page 936 cannot hold becomes "?".
// The text ends at the first zero byte.
Text Utf8ToAnsi(std::span<const std::uint8_t> utf8);

// A code-page-936 text (up to its first zero byte) to UTF-16LE bytes ending in a
// zero unit, or without it when asked. The empty text gives empty bytes.
Bytes AnsiToUtf16(const Text& text, bool without_terminator = false);

}  // namespace zl

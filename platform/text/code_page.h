#pragma once
// Conversions between code page 936, the program's text encoding, and Unicode.
// Code page 936 is read as Windows reads it (0x80 is the euro sign).

#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace zl {

// UTF-8 to code page 936. A malformed sequence becomes one U+FFFD per maximal
// subpart, and every character code page 936 cannot hold becomes "?". Zero bytes
// pass through.
Text Cp936FromUtf8(std::string_view utf8);
// Well-formed UTF-16 to code page 936 in the same way.
Text Cp936FromUtf16(std::u16string_view units);

// Code page 936 to UTF-16 and to UTF-8; undecodable bytes become U+FFFD.
std::u16string Utf16FromCp936(std::string_view text);
std::string Utf8FromCp936(std::string_view text);
// As Utf8FromCp936, appended to `utf8`: many short texts go into one buffer.
void AppendUtf8FromCp936(std::string_view text, std::string& utf8);

// True when the bytes are well-formed UTF-8 throughout (zero bytes included).
bool IsValidUtf8(std::string_view bytes);

// For literals in source files, which are UTF-8: Cp936("打开下载").
inline Text Cp936(std::string_view utf8) { return Cp936FromUtf8(utf8); }

}  // namespace zl

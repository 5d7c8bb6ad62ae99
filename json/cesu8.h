#pragma once
// The engine keeps strings in CESU-8: a character outside the basic plane is a
// pair of surrogates, each written as its own three-byte sequence. Code page 936
// conversion reads standard UTF-8, so a pair must become one four-byte character
// first, or it would come back as six "?" instead of one.

#include <string>
#include <string_view>

namespace zl {

// CESU-8 (or UTF-8, or a mix of both) to UTF-8. A surrogate without its partner
// and every byte that begins no well-formed sequence become U+FFFD.
std::string Utf8FromCesu8(std::string_view cesu8);
// The same characters as UTF-16, for the code page 936 converter, which reads it.
std::u16string Utf16FromCesu8(std::string_view cesu8);
// A code-page-936 text as the engine's string of the same characters (CESU-8).
// Code page 936 holds no character outside the basic plane, so this is UTF-8
// but for the surrogates a converter could give alone, which become U+FFFD.
std::string Cesu8FromCp936(std::string_view text);

}  // namespace zl

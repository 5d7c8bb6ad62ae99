#pragma once
// Taking header lines and cookie texts apart and putting them back together.
// None of these fails: a missing separator or marker gives the empty text.

#include "platform/text/text.h"

namespace zl {

// The trimmed name before the first ":" of a header line, or empty.
Text HeaderName(std::string_view line);
// The trimmed value after the first ":" of a header line, or empty.
Text HeaderValue(std::string_view line);

// The text between the first start marker found from `start` and the first end
// marker after it, or empty. "#引号" in a marker stands for a double quote.
Text TextBetween(std::string_view text, std::string_view start_marker, std::string_view end_marker, int start = 1,
                 bool ignore_case = false);

// The trimmed name of a cookie pair: before its first "=", or the whole pair.
Text CookieName(std::string_view pair);
// The value after the first "=" of a cookie pair, untrimmed, or empty.
Text CookieValue(std::string_view pair);

// Folds the returned cookies into `cookies`, both written back in place, and gives
// a copy of the merged text ("name=value; " for each kept pair).
Text MergeCookies(Text& cookies, Text& returned);

// Rewrites `cookies` as "name=value; " pairs, a pair without "=" getting an empty
// value, and gives a copy of it.
Text NormaliseCookies(Text& cookies);

}  // namespace zl

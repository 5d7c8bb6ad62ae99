/*
 * Splits header lines and cookie texts by 1-based positions, where -1 means not found.
 * MergeCookies loads both cookie texts into CookieLists through CookieName and CookieValue, folds
 * one list into the other and rebuilds the text from the result. NormaliseCookies only rewrites
 * pairs, so it keeps the empty values that a merge drops.
 */
#include "web/header_cookie.h"

namespace zl {
namespace {

// "#引号" in code page 936.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

// Parallel lists: the same index in both is one pair, so they must grow together.
struct CookieLists {
  TextList names;
  TextList values;

  void AddPairsOf(std::string_view cookie_text) {
    for (const Text& pair : TextSplit(cookie_text, ";")) {
      names.Append(CookieName(pair));
      values.Append(CookieValue(pair));
    }
  }
};

}  // namespace

Text HeaderName(std::string_view line) {
  const int colon = TextFind(line, ":");
  if (colon == -1) return {};
  return TextTrim(TextLeft(line, colon - 1));
}

Text HeaderValue(std::string_view line) {
  const int colon = TextFind(line, ":");
  if (colon == -1) return {};
  // For "Host: a:80" the colon is at 5 of 10, so the last 5 characters are trimmed to "a:80";
  // later colons stay.
  return TextTrim(TextRight(line, TextLength(line) - colon));
}

Text TextBetween(std::string_view text, std::string_view start_marker, std::string_view end_marker, int start,
                 bool ignore_case) {
  const Text opening = TextReplace(start_marker, kQuoteMarker, "\"");
  const Text closing = TextReplace(end_marker, kQuoteMarker, "\"");
  int a = TextFind(text, opening, start, ignore_case);
  // Moves past the opening marker, so equal markers work: in "x" with its quotes, a becomes 2, b
  // is 3 and one character is taken.
  if (a != -1) a += TextLength(opening);
  const int b = TextFind(text, closing, a, ignore_case);
  if (a == -1 || b == -1) return {};
  return TextMid(text, a, b - a);
}

Text CookieName(std::string_view pair) {
  const int equals = TextFind(pair, "=");
  if (equals == -1) return TextTrim(pair);
  return TextTrim(TextLeft(pair, equals - 1));
}

Text CookieValue(std::string_view pair) {
  const int equals = TextFind(pair, "=");
  if (equals == -1) return {};
  return TextRight(pair, TextLength(pair) - equals);
}

// With cookies "a=1; b=2" and returned "b=deleted; c=3" the result is "a=1; c=3; ". When returned
// is blank, cookies stay exactly as they were.
Text MergeCookies(Text& cookies, Text& returned) {
  returned = TextRemoveBlanks(returned);
  if (returned.empty()) return cookies;
  cookies = TextRemoveBlanks(cookies);

  CookieLists from_server;
  from_server.AddPairsOf(returned);
  CookieLists submitted;
  submitted.AddPairsOf(cookies);

  for (int r = 1; r <= from_server.names.Size(); ++r) {
    int found = -1;
    for (int s = 1; s <= submitted.names.Size(); ++s) {
      if (submitted.names[s] == from_server.names[r]) {
        found = s;
        break;
      }
    }
    // Appended names are searched too, so a name returned twice ends with its last non-empty
    // value.
    if (found == -1) {
      submitted.names.Append(from_server.names[r]);
      // An empty returned value never overwrites an existing one.
      submitted.values.Append(from_server.values[r]);
    } else if (!from_server.values[r].empty()) {
      submitted.values[found] = from_server.values[r];
    }
  }

  cookies.clear();
  for (int s = 1; s <= submitted.names.Size(); ++s) {
    const Text& name = submitted.names[s];
    const Text& value = submitted.values[s];
    // Filtering only here lets "deleted" first replace the old value, which removes that cookie.
    if (value == "deleted" || name.empty() || value.empty()) continue;
    cookies += TextConcat(name, "=", value, "; ");
  }
  return cookies;
}

Text NormaliseCookies(Text& cookies) {
  const TextList items = TextSplit(TextRemoveBlanks(cookies), ";");
  cookies.clear();
  for (const Text& item : items) {
    cookies += TextFind(item, "=") != -1 ? TextConcat(item, "; ") : TextConcat(item, "=; ");
  }
  return cookies;
}

}  // namespace zl

// Header lines, markers and cookie texts as a server or a man in the middle could
// send them. Any text must give a result without faults; for plain ASCII texts,
// where every byte is a character, the results are checked against std::string.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "web/header_cookie.h"

namespace {

using zl::Text;

// Aborts itself rather than through assert, so a failed property stops the run under NDEBUG too.
void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

bool IsAscii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative, and without the cast they would pass as
  // below 0x80.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// In ASCII the only blank is the space.
std::string TrimSpaces(std::string_view text) {
  // For " a b " begin is 1 and the last non-space is at 3, so 3 - 1 + 1 = 3 characters, "a b",
  // remain; inner spaces stay.
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

std::string WithoutSpaces(std::string_view text) {
  std::string kept(text);
  std::erase(kept, ' ');
  return kept;
}

// Keeps empty items between delimiters but adds none after a trailing one: "a;;b;" gives "a", ""
// and "b", since from then equals the size and the loop ends. The empty text gives no items.
std::vector<std::string> SplitAscii(std::string_view text, char delimiter) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = text.find(delimiter, from);
    if (at == std::string_view::npos) {
      items.emplace_back(text.substr(from));
      break;
    }
    items.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  return items;
}

// Canonical cookie text: "name=value; " pairs. Gives the pairs, or false when the
// text is not of that form.
bool ParseCanonical(std::string_view text, std::vector<std::pair<std::string, std::string>>& pairs) {
  // Each pair, the last one too, must end in "; ", so "a=1; b=2" fails although pairs already
  // holds a=1 by then. The empty text is canonical and gives no pairs. Empty names and values pass
  // here; CheckMerge rejects them itself.
  while (!text.empty()) {
    const std::size_t end = text.find("; ");
    if (end == std::string_view::npos) return false;
    const std::string_view pair = text.substr(0, end);
    const std::size_t equals = pair.find('=');
    // A semicolon without a space after it does not end a pair: in "a=1;b=2; " the first "; "
    // comes after b=2, and the semicolon left inside the pair makes the text fail.
    if (equals == std::string_view::npos || pair.find(' ') != std::string_view::npos ||
        pair.find(';') != std::string_view::npos) {
      return false;
    }
    // Splits at the first equals sign only, so a value may itself hold one.
    pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    text.remove_prefix(end + 2);
  }
  return true;
}

void CheckHeader(const std::string& line) {
  const Text name = zl::HeaderName(line);
  const Text value = zl::HeaderValue(line);
  // Trimming again must change nothing, which can be asked of any bytes; the comparisons further
  // down need one byte per character.
  Check(zl::TextTrim(name) == name && zl::TextTrim(value) == value, "header parts are trimmed");
  if (!IsAscii(line)) return;
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    Check(name.empty() && value.empty(), "a line without a colon has no name and no value");
  } else {
    // Only the first colon divides the line: "Host: a:80" has the name "Host" and the value
    // "a:80".
    Check(name == TrimSpaces(std::string_view(line).substr(0, colon)), "HeaderName is before the colon");
    Check(value == TrimSpaces(std::string_view(line).substr(colon + 1)), "HeaderValue is after the colon");
  }
}

void CheckBetween(const std::string& text, const std::string& opening, const std::string& closing, int start,
                  bool ignore_case) {
  const Text between = zl::TextBetween(text, opening, closing, start, ignore_case);
  // Holds for every input, as the empty result is found in any text.
  Check(text.find(between) != std::string::npos, "TextBetween gives part of the text");
  if (closing.empty()) Check(between.empty(), "an empty end marker gives the empty text");
  // The expected text below is found by exact comparison, so it can't judge a search that ignores
  // case.
  if (!IsAscii(text) || !IsAscii(opening) || !IsAscii(closing) || ignore_case) return;
  // Without the quote marker (not ASCII) the markers stand as they are.
  std::string expected;
  // start counts from 1, and -1 and 0 act as 1; a start past the end leaves expected empty.
  const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
  if (!opening.empty() && !closing.empty() && from < text.size()) {
    const std::size_t a = text.find(opening, from);
    if (a != std::string::npos) {
      // The end marker is looked for behind the whole opening one, so equal markers work: "aXbXc"
      // with X for both has a = 1, after = 2 and b = 3, which gives "b".
      const std::size_t after = a + opening.size();
      const std::size_t b = text.find(closing, after);
      if (b != std::string::npos) expected = text.substr(after, b - after);
    }
  }
  // With an empty opening marker only the two general properties above are checked.
  if (!opening.empty()) Check(between == expected, "TextBetween gives the text between the markers");
}

void CheckCookiePair(const std::string& pair) {
  const Text name = zl::CookieName(pair);
  const Text value = zl::CookieValue(pair);
  Check(zl::TextTrim(name) == name, "CookieName is trimmed");
  if (!IsAscii(pair)) return;
  const std::size_t equals = pair.find('=');
  // Without an equals sign substr gets npos and the whole pair is the name, while the value is
  // empty. The value is compared untrimmed, unlike a header's: "a = 1" has the name "a" and the
  // value " 1".
  Check(name == TrimSpaces(std::string_view(pair).substr(0, equals)), "CookieName is before the =");
  Check(value == (equals == std::string::npos ? std::string() : pair.substr(equals + 1)),
        "CookieValue is everything after the =");
}

// MergeCookies changes both of its arguments, so it works on copies and the inputs stay at hand
// for comparison.
void CheckMerge(const std::string& cookies_in, const std::string& returned_in) {
  Text cookies = cookies_in;
  Text returned = returned_in;
  const Text merged = zl::MergeCookies(cookies, returned);
  Check(merged == cookies, "MergeCookies gives the text it leaves in cookies");
  Check(returned == zl::TextRemoveBlanks(returned_in), "MergeCookies takes the blanks out of returned");
  // This is returned after its blanks were taken out, so an answer of nothing but spaces counts as
  // empty too. The cookies then need not be canonical, hence the early return.
  if (returned.empty()) {
    Check(cookies == cookies_in, "nothing returned leaves cookies exactly as they were");
    return;
  }
  if (!IsAscii(cookies_in) || !IsAscii(returned_in)) return;

  std::vector<std::pair<std::string, std::string>> pairs;
  Check(ParseCanonical(merged, pairs), "merged cookies are canonical");
  for (const auto& [name, value] : pairs) {
    Check(!name.empty() && !value.empty() && value != "deleted",
          "merged cookies keep no empty name, no empty value and no deleted one");
  }
  // The last non-empty value the server returned for a name wins.
  std::map<std::string, std::string> latest;
  // Items without a value don't replace an earlier one: "a=1;a=2;a=;b" leaves only a = 2 in
  // latest.
  for (const std::string& item : SplitAscii(returned, ';')) {
    const std::size_t equals = item.find('=');
    const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    if (!value.empty()) latest[item.substr(0, equals)] = value;
  }
  for (const auto& [name, value] : latest) {
    // A deleted name may live on in a second submitted pair of that name.
    if (name.empty() || value == "deleted") continue;
    // Looks at the first pair of the name, so an older value standing before the new one fails the
    // check.
    const auto first =
        std::find_if(pairs.begin(), pairs.end(), [&name = name](const auto& p) { return p.first == name; });
    Check(first != pairs.end() && first->second == value, "the server's last value for a name is kept");
  }
  // Merging the same answer again changes nothing, unless a name stood twice in
  // cookies: a deleted first pair then uncovers the second.
  std::vector<std::string> submitted;
  for (const std::string& item : SplitAscii(WithoutSpaces(cookies_in), ';')) {
    // An item without an equals sign counts whole as a name, since find then gives npos.
    submitted.push_back(item.substr(0, item.find('=')));
  }
  // adjacent_find sees only neighbours, so equal names must be sorted together first.
  std::sort(submitted.begin(), submitted.end());
  if (std::adjacent_find(submitted.begin(), submitted.end()) != submitted.end()) return;
  Text again = merged;
  Text returned_again = returned;
  Check(zl::MergeCookies(again, returned_again) == merged, "merging the same cookies twice changes nothing more");
}

void CheckNormalise(const std::string& cookies_in) {
  Text cookies = cookies_in;
  const Text normalised = zl::NormaliseCookies(cookies);
  Check(normalised == cookies, "NormaliseCookies gives the text it leaves in cookies");
  if (!IsAscii(cookies_in)) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  Check(ParseCanonical(normalised, pairs), "normalised cookies are canonical");
  // Unlike a merge, normalising drops nothing: "a;;b=1" has three items, the empty one included,
  // and must give three pairs.
  Check(pairs.size() == SplitAscii(WithoutSpaces(cookies_in), ';').size(),
        "NormaliseCookies keeps one pair for each item");
  Text again = normalised;
  Check(zl::NormaliseCookies(again) == normalised, "normalising twice changes nothing more");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The order of these calls decides which input bytes become which argument, so changing it gives
  // saved inputs another meaning.
  const std::string first = provider.ConsumeRandomLengthString(512);
  const std::string second = provider.ConsumeRandomLengthString(512);
  const std::string third = provider.ConsumeRandomLengthString(64);
  // Reaches just past both ends of the text, to cover starts that have to be clamped or find
  // nothing.
  const int start = provider.ConsumeIntegralInRange<int>(-1, static_cast<int>(first.size()) + 1);
  const bool ignore_case = provider.ConsumeBool();

  CheckHeader(first);
  CheckCookiePair(first);
  CheckBetween(first, second, third, start, ignore_case);
  // Swaps the markers, so that the long and the short string each serve as opening and as end.
  CheckBetween(first, third, second, start, ignore_case);
  CheckMerge(first, second);
  CheckNormalise(first);
  return 0;
}

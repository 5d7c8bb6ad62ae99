/*
 * Draws randomised waits between attempts and reads a Retry-After value into seconds. A parsed
 * value is meant for Next, which bounds and spreads it; without one, Next draws from a range set
 * by the wait before. The generator and previous_ carry over from call to call, so one object
 * serves one sequence of failures.
 */
#include "catalogue/retry_policy.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>

namespace zl {

using std::chrono::milliseconds;
using std::chrono::seconds;

milliseconds RetryBackOff::Between(milliseconds low, milliseconds high) {
  // The distribution requires low <= high. Both ends are inclusive, so a draw can equal high.
  if (high <= low) return low;
  return milliseconds(std::uniform_int_distribution<milliseconds::rep>(low.count(), high.count())(random_));
}

milliseconds RetryBackOff::Next(std::optional<seconds> retry_after) {
  milliseconds wait;
  if (retry_after) {
    // An ask of 0 s still waits at least 5 s. 120 s is spread over 120-180 s; 6 s over 6-11 s,
    // since half of it would be under the 5 s minimum spread.
    const milliseconds asked = std::clamp<milliseconds>(*retry_after, kShortestRetryWait, kLongestRetryAfter);
    wait = Between(asked, asked + std::max<milliseconds>(kShortestRetryWait, asked / 2));
  } else {
    // previous_ starts at 5 s, so the first draw is from 5-15 s. The cap comes after the draw:
    // once previous_ passes 100 s, some draws land on exactly 300 s.
    wait = std::min<milliseconds>(kLongestRetryWait, Between(kShortestRetryWait, previous_ * 3));
  }
  // A server's ask can give up to 5400 s; capping what is remembered keeps it from stretching the
  // client's own later draws.
  previous_ = std::min<milliseconds>(wait, kLongestRetryWait);
  return wait;
}

std::uint64_t RandomSeed() {
  std::random_device device;
  // Each call of the device yields 32 bits, so two fill the 64-bit seed.
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::optional<seconds> ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long long count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    // More digits than fit: as long as any bound we keep.
    if (error == std::errc::result_out_of_range) return kLongestRetryAfter;
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return seconds(count);
  }
  // "Sun, 06 Nov 1994 08:49:37 GMT", read without the locale (the toolkit sets
  // the user's, whose month names are not HTTP's).
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string text(value);
  char weekday[4] = "", month[4] = "", zone[4] = "";
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n is not counted among the 8 conversions. It records where reading stopped, so trailing text
  // is refused. The widths of 3 leave room for the terminator in each 4-byte buffer.
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s%n", weekday, &day, month, &year, &hour, &minute, &second,
                  zone, &used) != 8 ||
      static_cast<std::size_t>(used) != text.size() || std::string_view(zone) != "GMT") {
    return std::nullopt;
  }
  const auto month_at = std::find(std::begin(kMonths), std::end(kMonths), std::string_view(month));
  if (month_at == std::end(kMonths) || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = static_cast<int>(month_at - std::begin(kMonths));
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  const std::time_t when = timegm(&parts);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto asked = std::chrono::system_clock::from_time_t(when) - now;
  // Rounding up keeps the wait from ending before the date: 1.2 s ahead gives 2 s.
  return std::max(seconds(0), std::chrono::ceil<seconds>(asked));
}

}  // namespace zl

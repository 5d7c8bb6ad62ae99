#pragma once
// How long a client waits before asking a failed catalogue again: growing,
// random, bounded waits, so that clients that failed together do not come back
// together, and the server's own Retry-After, within bounds.
//
//   RetryBackOff back_off(RandomSeed());
//   wait(back_off.Next());                   // after each failed attempt
//   wait(back_off.Next(std::chrono::seconds(120)));  // the server asked for 120 s

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

namespace zl {

// "Decorrelated jitter": each wait is drawn evenly between the shortest wait
// and three times the previous one, capped. Clients that failed in the same
// second draw apart from their first retry on and keep drifting apart, since
// each next wait depends on its own previous draw; unlike "full jitter" (evenly
// between 0 and the exponential bound) no wait is shorter than the shortest,
// so a client never asks twice within 5 s. The waits grow by about 2x a step
// from 5-15 s and stay between 5 s and 5 minutes.
inline constexpr std::chrono::seconds kShortestRetryWait{5};
inline constexpr std::chrono::seconds kLongestRetryWait{300};
// A Retry-After is honoured up to an hour (a longer ask is most likely a
// mistake, and the user would see no list meanwhile), and spread over up to
// half as long again (at least 5 s), so that a server that tells every client
// the same time does not meet them all in its first second back.
inline constexpr std::chrono::seconds kLongestRetryAfter{3600};

class RetryBackOff {
 public:
  explicit RetryBackOff(std::uint64_t seed) : random_(seed) {}
  // The wait after one more failed attempt; `retry_after` is the server's ask
  // when it gave one (a 503 or 429 with Retry-After).
  std::chrono::milliseconds Next(std::optional<std::chrono::seconds> retry_after = std::nullopt);

 private:
  std::chrono::milliseconds Between(std::chrono::milliseconds low, std::chrono::milliseconds high);

  std::mt19937_64 random_;
  std::chrono::milliseconds previous_{kShortestRetryWait};
};

// A seed of the process's own (the system's random source), so that no two
// clients draw the same waits.
std::uint64_t RandomSeed();

// A Retry-After value: delay-seconds, or an HTTP date (IMF-fixdate) counted from
// `now`; nothing for anything else. A date in the past asks for no wait (0 s).
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now);

}  // namespace zl

// 100,000 clients whose catalogue request failed in the same second, against a
// server that is down for 10 minutes and then answers every request. Each
// client waits as its retry policy says and is done at its first attempt after
// the recovery. The figure is the load the server meets once it is back: the
// peak requests in one second against the mean of the first minute (from its
// first request after the recovery on), for the fixed waits the program used
// to have (5, 15, 60 s, then every 5 minutes) and for its own back-off, drawn
// by the program's RetryBackOff, each client seeded apart as the program seeds
// itself. A third run has the server answer 503 with "Retry-After: 120" while
// it is down. Target: the peak within 3x the first minute's mean.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/retry_policy.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kClients = 100000;
constexpr double kRecoverySecond = 600.0;
constexpr int kHistogramSeconds = 4000;

struct Load {
  int peak = 0;                    // most requests in one second after the recovery
  double first_minute_mean = 0.0;  // requests a second over the first minute of them
  int peak_while_down = 0;         // most failing requests in one second before it
  double last_done = 0.0;          // seconds after the recovery until every client was served
};

// A client's waits, one after each failed attempt.
using Policy = std::function<milliseconds()>;

Load Simulate(const std::function<Policy(int client)>& policy_of) {
  std::vector<int> after(kHistogramSeconds, 0);
  std::vector<int> before(static_cast<std::size_t>(kRecoverySecond), 0);
  std::mt19937_64 random(2027);
  std::uniform_real_distribution<double> within_second(0.0, 1.0);
  double last_done = 0.0;
  for (int client = 0; client < kClients; ++client) {
    Policy next = policy_of(client);
    double t = within_second(random);  // the failure everyone met in the same second
    ++before[static_cast<std::size_t>(t)];
    for (;;) {
      t += std::chrono::duration<double>(next()).count();
      if (t >= kRecoverySecond) break;
      ++before[static_cast<std::size_t>(t)];
    }
    const auto second = static_cast<std::size_t>(t - kRecoverySecond);
    if (second < after.size()) ++after[second];
    last_done = std::max(last_done, t - kRecoverySecond);
  }
  Load load;
  load.peak = *std::max_element(after.begin(), after.end());
  load.peak_while_down = *std::max_element(before.begin() + 1, before.end());  // past the shared second
  const auto first = std::find_if(after.begin(), after.end(), [](int n) { return n > 0; });
  long long minute = 0;
  for (auto it = first; it != after.end() && it < first + 60; ++it) minute += *it;
  load.first_minute_mean = static_cast<double>(minute) / 60.0;
  load.last_done = last_done;
  return load;
}

void Report(const char* what, const Load& load) {
  std::printf("%-44s %9d %12.0f %8.1f %14d %12.0f\n", what, load.peak, load.first_minute_mean,
              load.peak / load.first_minute_mean, load.peak_while_down, load.last_done);
}

}  // namespace

int main() {
  const Load fixed = Simulate([](int) -> Policy {
    return [failures = 0]() mutable {
      static constexpr seconds kWaits[] = {seconds(5), seconds(15), seconds(60)};
      return milliseconds(failures < 3 ? kWaits[failures++] : seconds(300));
    };
  });
  // Seeded apart, as each process seeds itself from the system's random source.
  std::mt19937_64 seeds(37);
  const Load jittered = Simulate(
      [&](int) -> Policy { return [back_off = zl::RetryBackOff(seeds())]() mutable { return back_off.Next(); }; });
  const Load told = Simulate([&](int) -> Policy {
    return [back_off = zl::RetryBackOff(seeds())]() mutable { return back_off.Next(seconds(120)); };
  });
  std::printf("%d clients failed in the same second; the server is back after %.0f s.\n", kClients, kRecoverySecond);
  std::printf("%-44s %9s %12s %8s %14s %12s\n", "waits", "peak/s", "1st-min/s", "ratio", "peak/s down", "all done (s)");
  Report("fixed: 5, 15, 60 s, then every 300 s", fixed);
  Report("RetryBackOff (decorrelated jitter)", jittered);
  Report("RetryBackOff, server says Retry-After: 120", told);
  const bool met = jittered.peak <= 3 * jittered.first_minute_mean && told.peak <= 3 * told.first_minute_mean;
  std::printf("target (peak within 3x the first minute's mean): %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}

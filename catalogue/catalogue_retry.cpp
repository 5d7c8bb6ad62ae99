/*
 * Tries to load the catalogue over and over on the calling thread until an attempt succeeds. After
 * each failure it draws a delay, writes a diagnostic line, shows the reason in the window and then
 * waits. The wait is a plain sleep when there is no network monitor; otherwise a network change
 * can shorten it. Window texts are put together in UTF-8 and converted to code page 936 at the
 * end.
 */
#include "catalogue/catalogue_retry.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "catalogue/loaders.h"
#include "platform/text/code_page.h"
#include "web/desktop_proxy.h"
#include "platform/diagnostic.h"

namespace zl {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Gives UTF-8 words without a full stop, since FailureInList adds the ending. The kinds that break
// out share the general network phrase; kEmpty gets its own sentence there before this is called.
std::string_view ReasonWords(const CatalogueFailure& failure) {
  using Kind = CatalogueFailure::Kind;
  switch (failure.kind) {
    case Kind::kNoSuchHost:
      return "找不到服务器";
    case Kind::kNoConnection:
      return "连不上服务器";
    case Kind::kTimedOut:
      return "服务器没有回应";
    case Kind::kProxyLogin:
      return "代理服务器要求登录";
    case Kind::kCertificate:
      return "服务器证书不可信";
    case Kind::kTooLarge:
      return "内容过大";
    case Kind::kHttpStatus:
      return "服务器回答";
    case Kind::kNotJson:
      return "内容不是产品列表";
    case Kind::kNoRequestObject:
    case Kind::kEmpty:
    case Kind::kOther:
      break;
  }
  return "网络出错";
}

class SteadyClock final : public RetryClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(milliseconds delay) override { std::this_thread::sleep_for(delay); }
};

// Holds the clock by reference, so the clock must outlive it. The monitor stays open between
// waits, which all belong on the thread of the first one.
class ClockAndMonitorWait final : public RetryWait {
 public:
  ClockAndMonitorWait(std::function<std::unique_ptr<NetworkMonitor>()> open_monitor, RetryClock& clock)
      : open_monitor_(std::move(open_monitor)), clock_(clock) {}

  Wake Wait(milliseconds delay) override {
    if (open_monitor_) {
      monitor_ = open_monitor_();
      // Cleared whatever came back, so opening is tried once; if it gave null, this and all later
      // waits just sleep.
      open_monitor_ = nullptr;
    }
    if (!monitor_) {
      clock_.Sleep(delay);
      return Wake::kTimeUp;
    }
    using TimePoint = RetryClock::TimePoint;
    // For a delay of 60 s, a change at 2 s moves the wake to 5 s, the least gap, and another at
    // 4.5 s moves it to 5.5 s. A change at 59.7 s leaves it at 60 s, because time_up is the upper
    // limit.
    const TimePoint start = clock_.Now();
    const TimePoint time_up = start + delay;
    const TimePoint earliest = start + kLeastBetweenAttempts;
    bool changed = false;
    TimePoint wake = time_up;
    for (TimePoint now = start; now < wake; now = clock_.Now()) {
      // Rounded up, as a remainder under a millisecond would otherwise become a wait of 0 and the
      // loop would spin until the time came.
      if (!monitor_->WaitForChange(std::chrono::ceil<milliseconds>(wake - now))) continue;
      changed = true;
      // Each change starts the quiet second again.
      wake = std::min(time_up, std::max(clock_.Now() + kQuietAfterChange, earliest));
    }
    return changed ? Wake::kNetworkChanged : Wake::kTimeUp;
  }

 private:
  std::function<std::unique_ptr<NetworkMonitor>()> open_monitor_;
  RetryClock& clock_;
  std::unique_ptr<NetworkMonitor> monitor_;
};

void Say(const std::string& line) { PrintDiagnostic(line); }

// Whole seconds, cut off and not rounded: 5900 ms reads "5 s".
std::string SecondsText(milliseconds delay) {
  return std::to_string(std::chrono::duration_cast<seconds>(delay).count()) + " s";
}

}  // namespace

Text FailureInList(const CatalogueFailure& failure) {
  if (failure.kind == CatalogueFailure::Kind::kEmpty) return Cp936("产品列表是空的。稍后自动重试。");
  std::string words(ReasonWords(failure));
  if (failure.kind == CatalogueFailure::Kind::kHttpStatus) words += " " + std::to_string(failure.status);
  return Cp936(words + "。稍后自动重试。");
}

// The sentence for an empty list already names the list, so it goes without the prefix.
Text FailureNotice(const CatalogueFailure& failure) {
  if (failure.kind == CatalogueFailure::Kind::kEmpty) return FailureInList(failure);
  return TextConcat(Cp936("产品列表未能载入："), FailureInList(failure));
}

RetryClock& SteadyRetryClock() {
  // Never deleted, so a thread still waiting while the process exits does not meet a destroyed
  // clock.
  static SteadyClock* const clock = new SteadyClock;
  return *clock;
}

std::unique_ptr<RetryWait> NetworkRetryWait(std::function<std::unique_ptr<NetworkMonitor>()> open_monitor,
                                            RetryClock& clock) {
  return std::make_unique<ClockAndMonitorWait>(std::move(open_monitor), clock);
}

void KeepLoadingCatalogue(LoaderContext& context, RetryWait& wait) {
  KeepLoadingCatalogue(context, wait, RetryBackOff(RandomSeed()));
}

// The back-off is taken by value and carries its state from one attempt to the next. The only way
// out of the loop is a loaded catalogue.
void KeepLoadingCatalogue(LoaderContext& context, RetryWait& wait, RetryBackOff back_off) {
  const std::string address = Utf8FromCp936(context.catalogue_address);
  for (int attempt = 1;; ++attempt) {
    const std::optional<CatalogueFailure> failure = TryLoadingCatalogue(context);
    if (!failure) {
      if (attempt > 1) Say("the catalogue " + address + " was loaded (attempt " + std::to_string(attempt) + ")");
      return;
    }
    const milliseconds delay = back_off.Next(failure->retry_after);
    Say("the catalogue " + address + " was not loaded: " + Utf8FromCp936(failure->detail) + " (attempt " +
        std::to_string(attempt) + "; trying again in " + SecondsText(delay) + " or when the network changes)");
    // Shown before the wait, which blocks this thread, so the reason is on view for as long as the
    // wait lasts.
    ShowCatalogueFailure(context, FailureNotice(*failure), FailureInList(*failure));
    const RetryWait::Wake wake = wait.Wait(delay);
    // A new network may come with a proxy of its own.
    if (wake == RetryWait::Wake::kNetworkChanged) ForgetDesktopProxies();
    Say(std::string("trying the catalogue again: ") +
        (wake == RetryWait::Wake::kNetworkChanged ? "the network changed" : "the wait is over"));
  }
}

}  // namespace zl

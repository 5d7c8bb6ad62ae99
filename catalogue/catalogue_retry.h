#pragma once
// A catalogue that did not load is tried again: after a back-off, or sooner
// when the network changes; meanwhile the window says why the list is missing.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/retry_policy.h"
#include "platform/network/network_monitor.h"
#include "platform/text/text.h"

namespace zl {

struct LoaderContext;

// Why an attempt brought no catalogue.
struct CatalogueFailure {
  enum class Kind {
    kNoRequestObject,
    kNoSuchHost,
    kNoConnection,
    kTimedOut,
    kProxyLogin,
    kCertificate,
    kTooLarge,
    kHttpStatus,
    kNotJson,
    kEmpty,  // a catalogue that lists no product
    kOther,
  };
  Kind kind = Kind::kOther;
  int status = 0;  // the HTTP status of kHttpStatus
  Text detail;     // for standard error: curl's message, "HTTP status 404", "not JSON"
  // How long the server asked us to wait (its Retry-After), when it did.
  std::optional<std::chrono::seconds> retry_after = std::nullopt;
};

// What the window says of a failure, in a few words (code page 936), e.g.
// "产品列表未能载入：找不到服务器。稍后自动重试。", or "产品列表是空的。稍后自动重试。"
Text FailureNotice(const CatalogueFailure& failure);
// The same without the words the list itself stands for, to fit in the list:
// "找不到服务器。稍后自动重试。"
Text FailureInList(const CatalogueFailure& failure);

// What the loader waits on between attempts: the clock and the network.
class RetryWait {
 public:
  enum class Wake { kTimeUp, kNetworkChanged };
  virtual ~RetryWait() = default;
  // Waits up to `delay`, less when the network changes.
  virtual Wake Wait(std::chrono::milliseconds delay) = 0;
};

// The time the waits read and sleep on: the steady clock, or one a test plays.
class RetryClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~RetryClock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::milliseconds delay) = 0;
};

// The steady clock, for the life of the process.
RetryClock& SteadyRetryClock();

// After a network change the attempt waits for this much quiet: a link coming
// up changes several things at once (address, route, DNS).
inline constexpr std::chrono::seconds kQuietAfterChange{1};
// And comes no sooner than this after the attempt before it, however the
// network flaps (Wi-Fi at the edge of its range, a VPN reconnecting): at most
// one attempt in 5 s, the shortest wait of the back-off, so a network change
// never makes a client ask more often than its first retry does.
inline constexpr std::chrono::seconds kLeastBetweenAttempts{5};

// The program's RetryWait: the clock, cut short by the network monitor that
// `open_monitor` opens on the waiting thread at the first wait (none: the
// clock alone). A change ends the wait once the network has been quiet for
// kQuietAfterChange and kLeastBetweenAttempts have passed since the wait
// began; a storm of changes never ends it before its time is up, which it then
// reports as a change, so that the attempt forgets the proxies it knew.
std::unique_ptr<RetryWait> NetworkRetryWait(std::function<std::unique_ptr<NetworkMonitor>()> open_monitor,
                                            RetryClock& clock = SteadyRetryClock());

// Loads the catalogue on the calling thread, trying again after every failure
// (an empty catalogue counts as one) until one arrives, after the waits
// `back_off` draws (retry_policy.h; by default seeded at random). Each
// attempt's outcome is a line on standard error; a failure is shown as the
// product list's one item, in its tooltip and as the picture box's accessible
// description until a catalogue arrives, which then lists as on a first success.
void KeepLoadingCatalogue(LoaderContext& context, RetryWait& wait);
void KeepLoadingCatalogue(LoaderContext& context, RetryWait& wait, RetryBackOff back_off);

}  // namespace zl

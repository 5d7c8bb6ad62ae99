#pragma once
// A catalogue that did not load is tried again: after a back-off, or sooner
// when the network changes; meanwhile the window says why the list is missing.

#include <chrono>
#include <functional>
#include <memory>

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
    kOther,
  };
  Kind kind = Kind::kOther;
  int status = 0;  // the HTTP status of kHttpStatus
  Text detail;     // for standard error: curl's message, "HTTP status 404", "not JSON"
};

// What the window says of a failure, in a few words (code page 936), e.g.
// "产品列表未能载入：找不到服务器。稍后自动重试。"
Text FailureNotice(const CatalogueFailure& failure);

// The wait after `failures` failed attempts in a row (1 or more): 5 s, 15 s,
// 60 s, then every 5 minutes.
std::chrono::milliseconds RetryDelay(int failures);

// What the loader waits on between attempts: the clock and the network.
class RetryWait {
 public:
  enum class Wake { kTimeUp, kNetworkChanged };
  virtual ~RetryWait() = default;
  // Waits up to `delay`, less when the network changes.
  virtual Wake Wait(std::chrono::milliseconds delay) = 0;
};

// The program's RetryWait: the clock, cut short by the network monitor that
// `open_monitor` opens on the waiting thread at the first wait (none: the
// clock alone). After a change it waits until the network has been quiet for a
// second (five at most), as a link coming up changes several things at once.
std::unique_ptr<RetryWait> NetworkRetryWait(std::function<std::unique_ptr<NetworkMonitor>()> open_monitor);

// Loads the catalogue on the calling thread, trying again after every failure
// until one arrives. Each attempt's outcome is a line on standard error; a
// failure is shown in the product list's tooltip and as the picture box's
// accessible description until a catalogue arrives, which then lists as on a
// first success.
void KeepLoadingCatalogue(LoaderContext& context, RetryWait& wait);

}  // namespace zl

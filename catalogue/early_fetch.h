#pragma once
// The catalogue request, started at exec: nothing in it depends on the window,
// and on a far server its round trips are most of the wait for the first
// picture. The catalogue loader takes its answer as its first attempt.
//
//   static EarlyCatalogueFetch* early = new EarlyCatalogueFetch(address);  // before the toolkit
//   ...
//   context.early_fetch = early;  // LoadCatalogue takes the answer, waiting for it

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/text/text.h"
#include "web/early_connection.h"
#include "web/http_request.h"
#include "web/resumed_body.h"

namespace zl {

// One answer to a catalogue request: the request object (null when none could
// be made, else it says how the request failed), the body and the status, and
// what the next attempt can continue from when the transfer was cut.
struct CatalogueAnswer {
  RequestObject object;
  Bytes body;
  int status = 0;
  Text headers;  // the response's header lines
  ResumedBody rest;
};

// A catalogue transfer ends only when it stalls or trickles: below this many
// bytes a second for the window on end. A quarter of the slowest line worth
// serving (about 1 KB/s: a poor mobile or satellite link), over a minute so
// that a dip of a few seconds costs nothing; at the bound a 319 KB catalogue
// would still arrive, in 21 minutes. Slower than that it is a server that
// keeps a connection alive with a drip, not a line bringing a catalogue.
inline constexpr std::size_t kCatalogueLowSpeed = 256;
inline constexpr std::chrono::seconds kCatalogueLowSpeedWindow{60};

// Requests the catalogue at `address` as every attempt does: a GET with the
// request defaults, waiting for the whole answer however long it moves. With
// `rest` from a cut attempt, asks only for the rest of the same file; with an
// `early` connection to its server, sends over that when it goes direct.
CatalogueAnswer FetchCatalogue(const Text& address, ResumedBody rest = {},
                               std::shared_ptr<EarlyConnection> early = nullptr);

class EarlyCatalogueFetch {
 public:
  // Starts the request on a thread of its own, which ends with the answer; the
  // answer waits here until it is taken. The thread first asks the desktop's
  // proxy rule and, when it says direct, begins the connection
  // (EarlyConnection); it loads libcurl while the handshake is under way.
  explicit EarlyCatalogueFetch(Text address);
  EarlyCatalogueFetch(const EarlyCatalogueFetch&) = delete;
  EarlyCatalogueFetch& operator=(const EarlyCatalogueFetch&) = delete;

  const Text& address() const { return address_; }
  // Waits for the answer and hands it over; empty for every later call, so
  // that a second attempt asks the server anew.
  std::optional<CatalogueAnswer> Take();

 private:
  const Text address_;
  std::mutex mutex_;
  std::future<CatalogueAnswer> answer_;
};

}  // namespace zl

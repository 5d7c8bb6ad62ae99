#pragma once
// The catalogue request, started at exec: nothing in it depends on the window,
// and on a far server its round trips are most of the wait for the first
// picture. The catalogue loader takes its answer as its first attempt.
//
//   static EarlyCatalogueFetch* early = new EarlyCatalogueFetch(address);  // before the toolkit
//   ...
//   context.early_fetch = early;  // LoadCatalogue takes the answer, waiting for it

#include <future>
#include <mutex>
#include <optional>

#include "platform/text/text.h"
#include "web/http_request.h"

namespace zl {

// One answer to a catalogue request: the request object (null when none could
// be made, else it says how the request failed), the body and the status.
struct CatalogueAnswer {
  RequestObject object;
  Bytes body;
  int status = 0;
};

// Requests the catalogue at `address` as every attempt does: a GET with the
// request defaults, waiting for the whole answer.
CatalogueAnswer FetchCatalogue(const Text& address);

class EarlyCatalogueFetch {
 public:
  // Starts the request on a thread of its own, which ends with the answer; the
  // answer waits here until it is taken.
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

#include "catalogue/early_fetch.h"

#include <chrono>
#include <thread>
#include <utility>

#include "web/web_request.h"

namespace zl {

CatalogueAnswer FetchCatalogue(const Text& address, ResumedBody rest, std::shared_ptr<EarlyConnection> early) {
  CatalogueAnswer answer{HttpRequest::Create(), {}, 0, {}, std::move(rest)};
  HttpRequest* object = answer.object.get();
  if (object) {
    object->SetLowSpeedBound(kCatalogueLowSpeed, kCatalogueLowSpeedWindow);
    object->SetKeepCutBody(true);
    object->SetEarlyConnection(std::move(early));
  }
  Text headers = answer.rest.RequestHeaders();
  Text returned_headers;
  Bytes body = WebRequest({.url = address,
                           .headers = &headers,
                           .returned_headers = &returned_headers,
                           .status = &answer.status,
                           .request_object = answer.object});
  if (object && object->LastFailure() != SendFailure::kNone) {
    // A server that did not answer this time keeps what an earlier one brought.
    if (object->CutStatus() != 0) answer.rest.KeepCut(object->CutStatus(), object->CutHeaders(), object->TakeCutBody());
    return answer;
  }
  if (!object) return answer;
  answer.headers = returned_headers;
  answer.body = answer.rest.Join(answer.status, returned_headers, std::move(body));
  // A part that continues nothing kept is no catalogue.
  if (answer.status == 206) answer.body.clear();
  return answer;
}

EarlyCatalogueFetch::EarlyCatalogueFetch(Text address) : address_(std::move(address)) {
  std::packaged_task<CatalogueAnswer()> task([address = address_] {
    // The connection needs only GIO, loaded with the program, and a socket:
    // it is begun before libcurl and its libraries, some 4 ms here, are loaded.
    return FetchCatalogue(address, {}, EarlyConnection::Begin(address));
  });
  answer_ = task.get_future();
  // Not joined: like every network worker it may still run when the process
  // exits; the task owns all it uses.
  std::thread(std::move(task)).detach();
}

std::optional<CatalogueAnswer> EarlyCatalogueFetch::Take() {
  std::lock_guard lock(mutex_);
  if (!answer_.valid()) return std::nullopt;
  return answer_.get();
}

}  // namespace zl

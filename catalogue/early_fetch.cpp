#include "catalogue/early_fetch.h"

#include <chrono>
#include <thread>
#include <utility>

#include "web/web_request.h"

namespace zl {

namespace {

// However slowly it arrives, a catalogue transfer ends within this; the retry
// takes over after it.
constexpr std::chrono::milliseconds kCatalogueTransferBound = std::chrono::minutes(2);

}  // namespace

CatalogueAnswer FetchCatalogue(const Text& address) {
  CatalogueAnswer answer{HttpRequest::Create(), {}, 0};
  if (answer.object) answer.object->SetTransferBound(kCatalogueTransferBound);
  answer.body = WebRequest({.url = address, .status = &answer.status, .request_object = answer.object});
  return answer;
}

EarlyCatalogueFetch::EarlyCatalogueFetch(Text address) : address_(std::move(address)) {
  std::packaged_task<CatalogueAnswer()> task([address = address_] { return FetchCatalogue(address); });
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

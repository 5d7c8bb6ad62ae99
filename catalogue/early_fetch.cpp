#include "catalogue/early_fetch.h"

#include <thread>
#include <utility>

#include "web/web_request.h"

namespace zl {

CatalogueAnswer FetchCatalogue(const Text& address) {
  CatalogueAnswer answer{HttpRequest::Create(), {}, 0};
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

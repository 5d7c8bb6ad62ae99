#include "web/body_budget.h"

namespace zl {

bool BodyBudget::Take(std::size_t bytes) {
  std::size_t used = in_use_.load();
  do {
    if (bytes > total_ - used) return false;
  } while (!in_use_.compare_exchange_weak(used, used + bytes));
  return true;
}

void BodyBudget::Give(std::size_t bytes) { in_use_.fetch_sub(bytes); }

}  // namespace zl

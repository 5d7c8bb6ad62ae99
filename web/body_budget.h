#pragma once
// One allowance of memory shared by the response bodies of several requests at
// once: each takes from it as its body arrives and gives it back when the body
// is dropped or handed on. However many requests run together and however fast
// their servers send, their bodies together stay within the total.

#include <atomic>
#include <cstddef>

namespace zl {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t total) : total_(total) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` more; takes nothing and gives false when they do not fit.
  bool Take(std::size_t bytes);
  // Gives back bytes taken earlier.
  void Give(std::size_t bytes);

  std::size_t total() const { return total_; }
  std::size_t in_use() const { return in_use_.load(); }

 private:
  const std::size_t total_;
  std::atomic<std::size_t> in_use_{0};
};

}  // namespace zl

#pragma once
// A member path in the plain form the engine can walk through its C API instead
// of compiling it as script: the part of a target expression after the document's
// variable, made only of ".name" steps (ASCII identifiers that are no reserved
// word) and "[index]" steps (decimal array indexes without leading zeros). Any
// other text is no MemberPath, and the document runs it as script.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zl {

class MemberPath {
 public:
  struct Step {
    std::string_view name;  // empty for an index step
    std::uint32_t index = 0;
  };

  // The path of `chain` (".data.group[0].name", "[3]", or "" for the variable
  // itself), or nothing when the chain is not of the plain form. The path views
  // the chain's characters: the chain must outlive it.
  static std::optional<MemberPath> Of(std::string_view chain);

  // Calls `visit` with each step in order.
  template <typename Visit>
  void ForEachStep(Visit visit) const {
    Step step;
    for (std::size_t at = 0; NextStep(chain_, at, step);) visit(step);
  }

 private:
  explicit MemberPath(std::string_view chain) : chain_(chain) {}
  // Reads the step at `at` and moves past it; false at the end or at text that
  // is no step.
  static bool NextStep(std::string_view chain, std::size_t& at, Step& step);

  std::string_view chain_;
};

}  // namespace zl

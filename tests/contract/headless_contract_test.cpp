// The in-memory toolkit held to the toolkit contract.

#include <memory>

#include "platform/headless/headless_toolkit.h"
#include "tests/contract/toolkit_contract.h"

namespace zl::contract {
namespace {

std::unique_ptr<HeadlessToolkit> current;

const ToolkitUnderTest kHeadless{
    .toolkit = []() -> Toolkit& {
      current = std::make_unique<HeadlessToolkit>();  // a new one for every test
      return *current;
    },
    // Nothing is queued in memory: the answer is there at once.
    .settle = [](const std::function<bool()>& done, int) { return done(); },
    .is_above = [](Toolkit& kit,
                   const std::string& window) { return static_cast<HeadlessToolkit&>(kit).IsTopmost(window); },
};

INSTANTIATE_TEST_SUITE_P(Headless, ToolkitContract, ::testing::Values(&kHeadless),
                         [](const ::testing::TestParamInfo<const ToolkitUnderTest*>&) { return "headless"; });

}  // namespace
}  // namespace zl::contract

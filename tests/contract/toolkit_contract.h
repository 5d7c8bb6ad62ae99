#pragma once
// What the program relies on from any toolkit, written once and run against
// each: the in-memory toolkit in the unit build, GTK on a display of its own.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/toolkit.h"

namespace zl::contract {

// A toolkit to hold to the contract, and what the suite cannot ask through
// the toolkit interface itself.
struct ToolkitUnderTest {
  // The toolkit for one test; it may be the same one every time.
  std::function<Toolkit&()> toolkit;
  // Lets work queued for the user-interface thread run, for up to `ms`, until
  // `done` holds; gives whether it did.
  std::function<bool(const std::function<bool()>& done, int ms)> settle;
  // Whether the window stays above others, as the window system sees it.
  std::function<bool(Toolkit&, const std::string& window)> is_above;
};

class ToolkitContract : public ::testing::TestWithParam<const ToolkitUnderTest*> {
 protected:
  ToolkitContract();

  // A window design named for the running test (a toolkit may be shared by
  // the tests): 300 x 200, framed, a picture box and a list with two items.
  WindowDesign Design() const;

  Toolkit& kit_;
  const std::string window_;
};

}  // namespace zl::contract

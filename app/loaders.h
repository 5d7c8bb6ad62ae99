#pragma once
// The two network workers the main window starts. The program passes the real
// catalogue and preview loaders; tests pass fakes.

#include <functional>

#include "catalogue/catalogue.h"
#include "platform/toolkit.h"

namespace zl {

struct Loaders {
  // Run once, on a worker thread, when the main window has been created.
  std::function<void(Toolkit&, Catalogue&)> load_catalogue;
  // Run on a new worker thread for every choice in the product list, with the
  // chosen item number.
  std::function<void(Toolkit&, Catalogue&, int index)> load_preview;
};

}  // namespace zl

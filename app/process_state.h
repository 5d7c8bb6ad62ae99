#pragma once
// The process-wide variables. They live for the whole run: the program keeps one
// ProcessState from start-up to the exit, and tests keep one per test.

#include "catalogue/catalogue.h"
#include "preview/hover_preview.h"

namespace zl {

struct ProcessState {
  // Shared by the workers and the user-interface thread; it locks itself and
  // hands entries out with shared ownership. Empty, never absent, until the
  // catalogue loader fills it.
  Catalogue catalogue;
  // hover_busy, preview_picture, preview_box_handle and main_box_handle, on the
  // user-interface thread only.
  HoverState hover;
};

}  // namespace zl

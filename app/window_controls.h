#pragma once
// The controls the loaders and the hover preview drive, named from the two
// window designs; neither knows the names.

#include "catalogue/loaders.h"
#include "preview/hover_preview.h"

namespace zl {

LoaderControls ControlsForLoaders();
HoverControls ControlsForHover();

}  // namespace zl

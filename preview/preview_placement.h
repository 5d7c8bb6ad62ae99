#pragma once
// Where the hover preview opens: with its top-left corner at the pointer when it
// fits there on the monitor, else on the side where it fits, one of its corners
// at the pointer, as tooltips open. A picture larger than the work area starts
// at the work area's edge.

#include "platform/toolkit.h"

namespace zl {

// The preview's top-left corner for a preview of `size` opened at `pointer`
// inside the work area `area`. Below right of the pointer, the pointer lies on
// the top-left pixel; on a side before it, next to the corner pixel, outside.
// It lies further inside only when the preview fits on neither side.
Point PlacePreview(Point pointer, Size size, Rect area);

}  // namespace zl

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

// The part of a preview at `preview` (screen pixels) that the work area shows.
Rect VisiblePart(Rect preview, Rect area);

// Where the preview's two labels go, in its client pixels, so that a preview
// larger than the work area still shows its way out: the close label at the
// top-right corner of the visible part; the notice, along an axis on which
// the area cuts the preview, moved in by as little as keeps it in the visible
// part. For a preview that the area shows whole, both stay as designed: the
// close label at the preview's top-right corner, the notice where it was put.
struct LabelPlaces {
  Point close;
  Point notice;
  bool operator==(const LabelPlaces&) const = default;
};
LabelPlaces PlacePreviewLabels(Rect preview, Rect area, Size close_label, Rect notice_design);

}  // namespace zl

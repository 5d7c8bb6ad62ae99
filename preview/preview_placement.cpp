#include "preview/preview_placement.h"

#include <algorithm>

namespace zl {
namespace {

// One axis: the start of a span of `length` within [area_start, area_start +
// area_length) that begins at `at` or ends just before it. Ending just before
// keeps the pointer off the window: on its top-right corner lies the close
// label, which under the pointer would hide the preview at once.
int PlaceSpan(int at, int length, int area_start, int area_length) {
  const int area_end = area_start + area_length;
  if (at + length <= area_end) return at;             // after the pointer, as it always opened
  if (at - length >= area_start) return at - length;  // before it, ending next to the pointer
  if (length >= area_length) return area_start;       // larger than the area: from its edge
  // Fits in the area but on neither side of the pointer: against the edge on
  // the side with more room.
  return at - area_start >= area_end - at ? area_start : area_end - length;
}

}  // namespace

Point PlacePreview(Point pointer, Size size, Rect area) {
  return {PlaceSpan(pointer.x, size.width, area.x, area.width), PlaceSpan(pointer.y, size.height, area.y, area.height)};
}

}  // namespace zl

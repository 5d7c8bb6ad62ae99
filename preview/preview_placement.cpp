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

// One axis: `start` moved so that [start, start + length) lies within
// [low, high) where it can, the low edge winning when it cannot.
int KeepWithin(int start, int length, int low, int high) { return std::max(std::min(start, high - length), low); }

}  // namespace

Point PlacePreview(Point pointer, Size size, Rect area) {
  return {PlaceSpan(pointer.x, size.width, area.x, area.width), PlaceSpan(pointer.y, size.height, area.y, area.height)};
}

Rect VisiblePart(Rect preview, Rect area) {
  const int left = std::max(preview.x, area.x);
  const int top = std::max(preview.y, area.y);
  const int right = std::min(preview.x + preview.width, area.x + area.width);
  const int bottom = std::min(preview.y + preview.height, area.y + area.height);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

LabelPlaces PlacePreviewLabels(Rect preview, Rect area, Size close_label, Rect notice_design) {
  Rect seen = VisiblePart(preview, area);
  // Nothing of it on the work area (a monitor without one): as designed.
  if (seen.width == 0 || seen.height == 0) seen = preview;
  // In the preview's own pixels from here on.
  seen.x -= preview.x;
  seen.y -= preview.y;
  const int right = seen.x + seen.width;
  const int bottom = seen.y + seen.height;
  // The labels are moved in only along an axis on which the area cuts the
  // preview; otherwise the window's and the box's edges cut them as designed.
  const bool cut_across = seen.width < preview.width;
  const bool cut_down = seen.height < preview.height;
  LabelPlaces places;
  places.close = {right - close_label.width, seen.y};
  if (cut_across) places.close.x = std::max(places.close.x, seen.x);
  places.notice = {cut_across ? KeepWithin(notice_design.x, notice_design.width, seen.x, right) : notice_design.x,
                   cut_down ? KeepWithin(notice_design.y, notice_design.height, seen.y, bottom) : notice_design.y};
  return places;
}

}  // namespace zl

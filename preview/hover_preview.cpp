#include "preview/hover_preview.h"

#include "preview/preview_placement.h"

namespace zl {
namespace {

// Clears hover_busy however the handler is left.
class BusyGuard {
 public:
  explicit BusyGuard(int& busy) : busy_(busy) { busy_ = 1; }
  ~BusyGuard() { busy_ = 0; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  int& busy_;
};

void SetIfChanged(Toolkit& toolkit, const ControlRef& target, Property number, int value) {
  if (toolkit.GetInt(target, number) != value) toolkit.SetInt(target, number, value);
}

}  // namespace

void HidePreview(Toolkit& toolkit, const HoverControls& controls, HoverState& state) {
  toolkit.SetFlag(controls.preview_window, Property::kVisible, false);
  state.preview_picture.clear();
}

void OnMainPictureMouseMoved(Toolkit& toolkit, const HoverControls& controls, HoverState& state) {
  const ControlRef& preview = controls.preview_window;
  const ControlRef& preview_box = controls.preview_picture_box;
  const ControlRef& close = controls.close_label;
  // Item 0 is the entry that has a picture but no hover window.
  if (toolkit.GetInt(controls.product_list, Property::kCurrentItem) == 0 || state.hover_busy > 0) return;
  BusyGuard busy(state.hover_busy);

  const bool fresh = !toolkit.IsLoaded(preview);
  if (fresh) {
    toolkit.LoadWindow(preview.window);
    state.preview_picture.clear();
  }
  // The notice's place as built, before this handler moves it.
  if (fresh || state.notice_design.width == 0) {
    const ControlRef& notice = controls.notice_label;
    state.notice_design = {toolkit.GetInt(notice, Property::kLeft), toolkit.GetInt(notice, Property::kTop),
                           toolkit.GetInt(notice, Property::kWidth), toolkit.GetInt(notice, Property::kHeight)};
  }
  toolkit.SetZOrder(preview.window, 3);
  // On every movement a corner pixel of the window lies under the pointer: the
  // top-left one when the window fits below right of it on the monitor.
  const Point pointer = toolkit.CursorPosition();
  const auto place = [&] {
    const Size size{toolkit.GetInt(preview, Property::kWidth), toolkit.GetInt(preview, Property::kHeight)};
    const Rect area = toolkit.WorkAreaAt(pointer);
    const Point corner = PlacePreview(pointer, size, area);
    toolkit.SetInt(preview, Property::kLeft, corner.x);
    toolkit.SetInt(preview, Property::kTop, corner.y);
    // A window larger than the work area would hide its way out past the
    // screen's edge: the labels stay in the part that shows.
    const Size close_size{toolkit.GetInt(close, Property::kWidth), toolkit.GetInt(close, Property::kHeight)};
    const LabelPlaces labels =
        PlacePreviewLabels({corner.x, corner.y, size.width, size.height}, area, close_size, state.notice_design);
    SetIfChanged(toolkit, close, Property::kLeft, labels.close.x);
    SetIfChanged(toolkit, close, Property::kTop, labels.close.y);
    SetIfChanged(toolkit, controls.notice_label, Property::kLeft, labels.notice.x);
    SetIfChanged(toolkit, controls.notice_label, Property::kTop, labels.notice.y);
  };

  Bytes shown = toolkit.GetBytes(controls.picture_box, Property::kPicture);
  if (shown == state.preview_picture) {
    place();
    return;
  }

  // The size of what the main box shows, taken from its decoded picture: bytes
  // that it could not show, such as a header claiming 3,000,000 x 2,000,000 or a
  // PNG whose data fails its check, give 0 x 0, whatever their header says.
  // Asked only when the picture has changed.
  const Size size = toolkit.ShownPictureSize(controls.picture_box);
  toolkit.SetInt(preview, Property::kWidth, size.width);
  toolkit.SetInt(preview, Property::kHeight, size.height);
  state.preview_picture = shown;
  toolkit.SetBytes(preview_box, Property::kPicture, std::move(shown));

  // Sizes are read back: the toolkit may have clamped them.
  const int width = toolkit.GetInt(preview, Property::kWidth);
  toolkit.SetInt(preview_box, Property::kWidth, width);
  toolkit.SetInt(preview_box, Property::kHeight, toolkit.GetInt(preview, Property::kHeight));
  toolkit.SetInt(close, Property::kLeft, width - toolkit.GetInt(close, Property::kWidth));
  toolkit.SetInt(preview_box, Property::kLeft, 0);
  toolkit.SetInt(preview_box, Property::kTop, 0);
  place();  // by the new size, the labels by the part of it on screen
}

void OnMainTimer(Toolkit& toolkit, const HoverControls& controls, HoverState& state) {
  if (toolkit.GetBytes(controls.picture_box, Property::kPicture).empty() ||
      toolkit.GetInt(controls.product_list, Property::kCurrentItem) < 1) {
    HidePreview(toolkit, controls, state);
    return;
  }
  // 0 means over nothing of ours, and must not match a handle not yet recorded.
  const NativeHandle under = toolkit.WindowUnderCursor();
  if (under != 0 && (under == state.preview_box_handle || under == state.main_box_handle)) {
    toolkit.SetFlag(controls.preview_window, Property::kVisible, true);
  } else {
    HidePreview(toolkit, controls, state);
  }
}

}  // namespace zl

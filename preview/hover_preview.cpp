#include "preview/hover_preview.h"

#include "preview/preview_window_names.h"

namespace zl {

using namespace preview_names;

namespace {

const ControlRef kPreview = WindowRef(kPreviewWindow);
const ControlRef kPreviewBox{kPreviewWindow, kPreviewPicture};
const ControlRef kClose{kPreviewWindow, kCloseLabel};
const ControlRef kMainBox{kMainWindow, kMainPicture};
const ControlRef kList{kMainWindow, kMainList};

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

}  // namespace

void HidePreview(Toolkit& toolkit, HoverState& state) {
  toolkit.SetFlag(kPreview, Property::kVisible, false);
  state.preview_picture.clear();
}

void OnMainPictureMouseMoved(Toolkit& toolkit, HoverState& state) {
  // Item 0 is the entry that has a picture but no hover window.
  if (toolkit.GetInt(kList, Property::kCurrentItem) == 0 || state.hover_busy > 0) return;
  BusyGuard busy(state.hover_busy);

  if (!toolkit.IsLoaded(kPreview)) {
    toolkit.LoadWindow(kPreviewWindow);
    state.preview_picture.clear();
  }
  toolkit.SetZOrder(kPreviewWindow, 3);
  // The window's top-left pixel lies under the pointer, on every movement.
  const Point pointer = toolkit.CursorPosition();
  toolkit.SetInt(kPreview, Property::kLeft, pointer.x);
  toolkit.SetInt(kPreview, Property::kTop, pointer.y);

  Bytes shown = toolkit.GetBytes(kMainBox, Property::kPicture);
  if (shown == state.preview_picture) return;

  // The size of what the main box shows, taken from its decoded picture: bytes
  // that it could not show, such as a header claiming 3,000,000 x 2,000,000 or a
  // PNG whose data fails its check, give 0 x 0, whatever their header says.
  // Asked only when the picture has changed.
  const Size size = toolkit.ShownPictureSize(kMainBox);
  toolkit.SetInt(kPreview, Property::kWidth, size.width);
  toolkit.SetInt(kPreview, Property::kHeight, size.height);
  state.preview_picture = shown;
  toolkit.SetBytes(kPreviewBox, Property::kPicture, std::move(shown));

  // Sizes are read back: the toolkit may have clamped them.
  const int width = toolkit.GetInt(kPreview, Property::kWidth);
  toolkit.SetInt(kPreviewBox, Property::kWidth, width);
  toolkit.SetInt(kPreviewBox, Property::kHeight, toolkit.GetInt(kPreview, Property::kHeight));
  toolkit.SetInt(kClose, Property::kLeft, width - toolkit.GetInt(kClose, Property::kWidth));
  toolkit.SetInt(kPreviewBox, Property::kLeft, 0);
  toolkit.SetInt(kPreviewBox, Property::kTop, 0);
}

void OnMainTimer(Toolkit& toolkit, HoverState& state) {
  if (toolkit.GetBytes(kMainBox, Property::kPicture).empty() || toolkit.GetInt(kList, Property::kCurrentItem) < 1) {
    HidePreview(toolkit, state);
    return;
  }
  // 0 means over nothing of ours, and must not match a handle not yet recorded.
  const NativeHandle under = toolkit.WindowUnderCursor();
  if (under != 0 && (under == state.preview_box_handle || under == state.main_box_handle)) {
    toolkit.SetFlag(kPreview, Property::kVisible, true);
  } else {
    HidePreview(toolkit, state);
  }
}

}  // namespace zl

/*
 * Builds plain window-and-control name pairs, not handles, so both functions can be called before
 * either window is loaded, as start-up and the window designs do.
 */
#include "app/window_controls.h"

#include "app/main_window.h"
#include "app/preview_window.h"

namespace zl {

LoaderControls ControlsForLoaders() {
  return {
      .product_list = main_window::Control(main_window::kProductList),
      .download_button = main_window::Control(main_window::kDownloadButton),
      .picture_box = main_window::Control(main_window::kPictureBox),
      .preview_picture_box = preview_window::Control(preview_window::kPictureBox),
  };
}

// Both windows use the same name for their picture box; the window name alone tells picture_box
// from preview_picture_box.
HoverControls ControlsForHover() {
  return {
      .product_list = main_window::Control(main_window::kProductList),
      .picture_box = main_window::Control(main_window::kPictureBox),
      .preview_window = WindowRef(preview_window::kWindow),
      .preview_picture_box = preview_window::Control(preview_window::kPictureBox),
      .close_label = preview_window::Control(preview_window::kCloseLabel),
      .notice_label = preview_window::Control(preview_window::kNoticeLabel),
  };
}

}  // namespace zl

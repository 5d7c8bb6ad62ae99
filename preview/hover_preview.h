#pragma once
// The hover preview: a frameless window shows the main window's picture at its
// natural size with its top-left corner at the pointer. Movements over the main
// picture box move and size it; the main window's timer shows or hides it by
// what lies under the pointer. Everything here runs on the user-interface thread.

#include "platform/text/text.h"
#include "platform/toolkit.h"

namespace zl {

// The controls the hover preview drives. The application names them; the
// handlers only know what each one is for.
struct HoverControls {
  ControlRef product_list;         // the main window's; item 0 has no hover window
  ControlRef picture_box;          // the main window's
  ControlRef preview_window;       // frameless, loaded on first use
  ControlRef preview_picture_box;  // the hover window's, sized to the picture
  ControlRef close_label;          // kept at the top-right corner of the hover window's part on screen
  ControlRef notice_label;         // over the picture, kept within its part on screen
};

// The process-wide hover state; the application owns the one instance.
struct HoverState {
  int hover_busy = 0;                   // 1 while the mouse-moved handler is at work
  Bytes preview_picture;                // what the hover window was last measured and filled with
  NativeHandle preview_box_handle = 0;  // the hover window's picture box, set when it loads
  NativeHandle main_box_handle = 0;     // the main picture box, set when the main window loads
  Rect notice_design;                   // the notice's place and size at the hover window's load
};

// Mouse moved over the main picture box: loads, places and sizes the hover window.
void OnMainPictureMouseMoved(Toolkit& toolkit, const HoverControls& controls, HoverState& state);
// The main window's timer, every 100 ms: shows the hover window while the
// pointer is over either picture box, else hides it.
void OnMainTimer(Toolkit& toolkit, const HoverControls& controls, HoverState& state);
// Hides the hover window (remembered for its next load when not loaded) and forgets
// its picture, so the next movement measures and fills it again.
void HidePreview(Toolkit& toolkit, const HoverControls& controls, HoverState& state);

}  // namespace zl

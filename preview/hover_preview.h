#pragma once
// The hover preview: PreviewWindow shows MainWindow's picture at its natural size
// with its top-left corner at the pointer. MainWindow's picture box moves and
// sizes it; MainWindow's timer shows or hides it by what lies under the pointer.
// Everything here runs on the user-interface thread.

#include "platform/text.h"
#include "platform/toolkit.h"

namespace zl {

// The process-wide hover state; the application owns the one instance.
struct HoverState {
  int hover_busy = 0;                   // 1 while the mouse-moved handler is at work
  Bytes preview_picture;                // what PreviewWindow was last measured and filled with
  NativeHandle preview_box_handle = 0;  // PreviewWindow's 图片框1
  NativeHandle main_box_handle = 0;     // MainWindow's 图片框1, set by MainWindow
};

// PreviewWindow with its event handlers bound to `toolkit` and `state`, which must
// outlive the window.
WindowDesign PreviewWindowDesign(Toolkit& toolkit, HoverState& state);

// Mouse moved over MainWindow's 图片框1: loads, places and sizes PreviewWindow.
void OnMainPictureMouseMoved(Toolkit& toolkit, HoverState& state);
// MainWindow's 时钟1, every 100 ms: shows PreviewWindow while the pointer is over
// either picture box, else hides it.
void OnMainTimer(Toolkit& toolkit, HoverState& state);
// Hides PreviewWindow (remembered for its next load when not loaded) and forgets
// its picture, so the next movement measures and fills it again.
void HidePreview(Toolkit& toolkit, HoverState& state);

}  // namespace zl

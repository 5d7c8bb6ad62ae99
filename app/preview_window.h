#pragma once
// The frameless hover window: the chosen product's picture at its natural size,
// a label that closes it and a notice over the picture.

#include "platform/toolkit.h"
#include "preview/hover_preview.h"

namespace zl {

namespace preview_window {
inline constexpr char kWindow[] = "PreviewWindow";
inline constexpr char kPictureBox[] = "图片框1";
inline constexpr char kCloseLabel[] = "透明标签1";
inline constexpr char kNoticeLabel[] = "透明标签2";

inline ControlRef Control(const char* name) { return {kWindow, name}; }
}  // namespace preview_window

// The window's design, its handlers bound to `toolkit` and `state`, which must
// outlive the window.
WindowDesign PreviewWindowDesign(Toolkit& toolkit, HoverState& state);

}  // namespace zl

#pragma once
// The tool's one permanent window: the product list, the picture area, the
// download button, the hidden browser that carries out downloads and the timer
// of the hover preview.

#include "app/loaders.h"
#include "app/process_state.h"
#include "platform/toolkit.h"

namespace zl {

namespace main_window {
inline constexpr char kWindow[] = "MainWindow";
inline constexpr char kShapeBox[] = "外形框1";
inline constexpr char kBrowser[] = "互联网浏览器1";
inline constexpr char kDownloadButton[] = "按钮2";
inline constexpr char kProductList[] = "组合框2";
inline constexpr char kProgressBar[] = "进度条1";
inline constexpr char kTimer[] = "时钟1";
inline constexpr char kPictureBox[] = "图片框1";

inline ControlRef Control(const char* name) { return {kWindow, name}; }
}  // namespace main_window

// The window's design, its handlers bound to `toolkit`, `state` and `loaders`,
// which must outlive the window.
WindowDesign MainWindowDesign(Toolkit& toolkit, ProcessState& state, Loaders loaders);

// The handlers, one per event.
void OnMainWindowCreated(Toolkit& toolkit, ProcessState& state, const Loaders& loaders);
void OnMainWindowCanBeClosed(Toolkit& toolkit);
void OnProductChosen(Toolkit& toolkit, ProcessState& state, const Loaders& loaders);
void OnProductListClosed(Toolkit& toolkit);
void OnDownloadClicked(Toolkit& toolkit, ProcessState& state);

}  // namespace zl

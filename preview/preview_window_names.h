#pragma once
// Names of the windows and controls the hover preview works with.

namespace zl::preview_names {

inline constexpr const char* kMainWindow = "MainWindow";
inline constexpr const char* kMainList = "组合框2";
inline constexpr const char* kMainPicture = "图片框1";
inline constexpr const char* kMainTimer = "时钟1";

inline constexpr const char* kPreviewWindow = "PreviewWindow";
inline constexpr const char* kPreviewPicture = "图片框1";
inline constexpr const char* kCloseLabel = "透明标签1";
inline constexpr const char* kNoticeLabel = "透明标签2";

}  // namespace zl::preview_names

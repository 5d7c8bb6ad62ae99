#pragma once
// What the end-to-end tests know of the program's main window as a user sees it
// at scale 1: its caption and where its controls are, in client pixels. Written
// out here rather than read from the program's design, so that a changed design
// shows as a failing test.

namespace zl {

inline constexpr char kCaption[] = "竹岚软件预览与下载工具";

// The client area.
inline constexpr int kClientWidth = 424;
inline constexpr int kClientHeight = 349;

// The product list, the download button and the picture box.
inline constexpr int kListLeft = 8;
inline constexpr int kListTop = 8;
inline constexpr int kListWidth = 312;
inline constexpr int kListHeight = 27;
inline constexpr int kButtonLeft = 325;
inline constexpr int kButtonTop = 7;
inline constexpr int kButtonWidth = 88;
inline constexpr int kButtonHeight = 28;
inline constexpr int kPictureLeft = 8;
inline constexpr int kPictureTop = 37;
inline constexpr int kPictureBoxWidth = 408;
inline constexpr int kPictureBoxHeight = 304;

// Points to click or rest on: inside the list's text, the button's centre, the
// picture box's centre, and a point on the picture box far enough right and down
// that a hover preview opened there reaches past the main window.
inline constexpr int kListX = 150, kListY = 21;
inline constexpr int kButtonX = kButtonLeft + kButtonWidth / 2, kButtonY = kButtonTop + kButtonHeight / 2;
inline constexpr int kCentreX = kPictureLeft + kPictureBoxWidth / 2, kCentreY = kPictureTop + kPictureBoxHeight / 2;
inline constexpr int kRestX = 300, kRestY = 250;

}  // namespace zl

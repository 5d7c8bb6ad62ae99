/*
 * Pins the hover preview's window design, then loads it on the in-memory toolkit to check where it
 * opens and that loading records the picture box's handle in the hover state.
 */
#include "app/preview_window.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/text/code_page.h"
#include "platform/headless/headless_toolkit.h"

namespace zl {
namespace {

// Names and numbers are written out here: this test pins the design itself.
TEST(PreviewWindowDesign, IsAFramelessTopLevelWithItsThreeControls) {
  HeadlessToolkit kit;
  HoverState state;
  const WindowDesign design = PreviewWindowDesign(kit, state);
  EXPECT_EQ(design.name, "PreviewWindow");
  EXPECT_TRUE(design.caption.empty());
  EXPECT_EQ(design.width, 670);
  EXPECT_EQ(design.height, 491);
  EXPECT_FALSE(design.framed);
  EXPECT_FALSE(design.in_taskbar);
  EXPECT_TRUE(design.esc_closes);

  // Stops the test here on a wrong count, because the controls are then taken by position: close
  // label, picture box, notice.
  ASSERT_EQ(design.controls.size(), 3u);
  const ControlDesign& close = design.controls[0];
  const ControlDesign& box = design.controls[1];
  const ControlDesign& notice = design.controls[2];
  EXPECT_EQ(close.name, "透明标签1");
  EXPECT_EQ(close.kind, ControlKind::kTransparentLabel);
  // The label ends at 664, 6 pixels short of the window's right edge at 670.
  EXPECT_EQ((std::array{close.left, close.top, close.width, close.height}), (std::array{504, 0, 160, 24}));
  EXPECT_EQ(close.text, Cp936("点此可关闭"));
  EXPECT_EQ(close.font.pixel_height, 0);

  EXPECT_EQ(box.name, "图片框1");
  EXPECT_EQ(box.kind, ControlKind::kPictureBox);
  EXPECT_EQ((std::array{box.left, box.top, box.width, box.height}), (std::array{16, 16, 616, 456}));
  EXPECT_FALSE(box.sunken_edge);
  EXPECT_EQ(box.fit, PictureFit::kNaturalTopLeft);

  EXPECT_EQ(notice.name, "透明标签2");
  EXPECT_EQ(notice.parent, "图片框1");
  EXPECT_EQ((std::array{notice.left, notice.top, notice.width, notice.height}), (std::array{152, 56, 160, 40}));
  EXPECT_EQ(notice.text, Cp936("此窗口仅为预览动图"));
  EXPECT_EQ(notice.font.pixel_height, 16);
  EXPECT_TRUE(notice.font.bold);
  EXPECT_EQ((std::array{notice.color.red, notice.color.green, notice.color.blue}),
            (std::array<std::uint8_t, 3>{255, 0, 0}));

  // Centred on the screen when it loads.
  kit.RegisterWindow(design);
  // Loading is what fills in the handle checked at the end, so the state passed to the design must
  // still exist at this point.
  kit.LoadWindow("PreviewWindow");
  EXPECT_EQ(kit.GetInt(WindowRef("PreviewWindow"), Property::kLeft), (1920 - 670) / 2);
  // On the toolkit's default screen of 1920 x 1080 the window opens at 625, 294; the odd height
  // leaves 589 pixels, and the halving rounds down.
  EXPECT_EQ(kit.GetInt(WindowRef("PreviewWindow"), Property::kTop), (1080 - 491) / 2);
  EXPECT_EQ(state.preview_box_handle, kit.HandleOf({"PreviewWindow", "图片框1"}));
}

}  // namespace
}  // namespace zl

#include "preview/hover_preview.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "app/process_state.h"
#include "app/window_controls.h"
#include "platform/text/code_page.h"
#include "platform/headless/headless_toolkit.h"
#include "preview/image_size.h"
#include "tests/support/fixtures.h"

namespace zl {
namespace {

using namespace std::chrono_literals;

const ControlRef kMainBox = main_window::Control(main_window::kPictureBox);
const ControlRef kList = main_window::Control(main_window::kProductList);
// Stands for the window itself and can be used while the window is not loaded: ItemZeroDoesNothing
// reads its visibility that way.
const ControlRef kPreview = WindowRef(preview_window::kWindow);
const ControlRef kPreviewBox = preview_window::Control(preview_window::kPictureBox);
const ControlRef kCloseLabel = preview_window::Control(preview_window::kCloseLabel);
const ControlRef kNoticeLabel = preview_window::Control(preview_window::kNoticeLabel);

class HoverPreview : public testing::Test {
 protected:
  HoverPreview() {
    // The program's two windows, with no workers: the tests put pictures and items in.
    kit_.RegisterWindow(MainWindowDesign(kit_, process_, Loaders{}));
    // Gets the hover state inside process_, so both windows' handlers work on the same object.
    kit_.RegisterWindow(PreviewWindowDesign(kit_, state_));
    // Only the main window is loaded here. The preview is merely registered, so a test that finds
    // it loaded knows that a pointer move did it.
    kit_.LoadWindow(main_window::kWindow);
    // Item 0, the design's, has no hover window; the catalogue brings the others.
    kit_.ListAddItem(kList, Cp936("第二款"), 1);
    kit_.ListAddItem(kList, Cp936("第三款"), 2);
    // The pointer starts away from our windows; the first ticks hide the preview
    // before it ever loads, as they do while the catalogue is on its way.
    kit_.PlacePointer({5, 5});
    kit_.StepTimers(200ms);
  }

  void Choose(int item) { kit_.SetInt(kList, Property::kCurrentItem, item); }
  void ShowInMain(const Bytes& picture) { kit_.SetBytes(kMainBox, Property::kPicture, picture); }

  // Moves the pointer onto MainWindow's picture, `at` in its client pixels.
  Point MoveOverMainPicture(Point at = {100, 80}) {
    // The preview is placed in screen pixels, so the converted point is returned for comparison
    // with its left and top.
    const Point screen = kit_.ScreenPointOf(kMainBox, at);
    kit_.MovePointer(screen);
    return screen;
  }

  int Get(const ControlRef& target, Property number) { return kit_.GetInt(target, number); }
  // Visibility can be read from an unloaded window too, so it proves nothing unless the window is
  // also loaded.
  bool Shown() { return kit_.IsLoaded(kPreview) && Get(kPreview, Property::kVisible) == 1; }

  // Entry 1 chosen, its picture shown, the pointer resting on it for one tick.
  Point ShowPreviewOf(const Bytes& picture) {
    // Item and picture must be in place before the move, because the move is what measures the
    // picture.
    Choose(1);
    ShowInMain(picture);
    const Point pointer = MoveOverMainPicture();
    kit_.StepTimers(100ms);
    EXPECT_TRUE(Shown());
    return pointer;
  }

  ProcessState process_;
  // Refers into process_, so it must stay declared after it; both are ready before the constructor
  // body passes them to the window designs.
  HoverState& state_ = process_.hover;
  // Last, so that it goes first: its windows' handlers use the state.
  HeadlessToolkit kit_{FrameMetrics{.caption_height = 23, .frame_width = 4, .frame_height = 4}};
};

TEST_F(HoverPreview, ItemZeroDoesNothing) {
  Choose(0);
  ShowInMain(ReadPictureFixture("wide.png"));
  MoveOverMainPicture();
  kit_.StepTimers(300ms);
  EXPECT_FALSE(kit_.IsLoaded(kPreview));
  EXPECT_EQ(Get(kPreview, Property::kVisible), 0);  // kept for its next load
}

TEST_F(HoverPreview, NoSelectionLoadsAndPlacesButTheTimerKeepsItHidden) {
  kit_.ListClear(kList);
  ASSERT_EQ(Get(kList, Property::kCurrentItem), -1);
  ShowInMain(ReadPictureFixture("wide.png"));
  const Point pointer = MoveOverMainPicture();
  ASSERT_TRUE(kit_.IsLoaded(kPreview));
  EXPECT_EQ(Get(kPreview, Property::kLeft), pointer.x);
  EXPECT_EQ(Get(kPreview, Property::kWidth), 300);
  kit_.StepTimers(300ms);
  EXPECT_FALSE(Shown());
}

TEST_F(HoverPreview, LiesAtThePointerAtNaturalSizeWithTheCloseLabelTopRight) {
  const Point pointer = ShowPreviewOf(ReadPictureFixture("wide.png"));
  EXPECT_EQ(Get(kPreview, Property::kLeft), pointer.x);
  EXPECT_EQ(Get(kPreview, Property::kTop), pointer.y);
  EXPECT_EQ(Get(kPreview, Property::kWidth), 300);
  EXPECT_EQ(Get(kPreview, Property::kHeight), 200);
  EXPECT_EQ(Get(kPreviewBox, Property::kLeft), 0);
  EXPECT_EQ(Get(kPreviewBox, Property::kTop), 0);
  EXPECT_EQ(Get(kPreviewBox, Property::kWidth), 300);
  EXPECT_EQ(Get(kPreviewBox, Property::kHeight), 200);
  EXPECT_EQ(kit_.GetBytes(kPreviewBox, Property::kPicture), ReadPictureFixture("wide.png"));
  EXPECT_EQ(Get(kCloseLabel, Property::kLeft), 300 - 160);
  EXPECT_EQ(Get(kCloseLabel, Property::kTop), 0);
  EXPECT_EQ(kit_.GetText(kCloseLabel, Property::kCaption), Cp936("点此可关闭"));
  // Above everything, and active so that it gets the keyboard.
  EXPECT_TRUE(kit_.IsTopmost(preview_window::kWindow));
  EXPECT_EQ(kit_.ActiveWindow(), preview_window::kWindow);
  EXPECT_EQ(state_.preview_box_handle, kit_.HandleOf(kPreviewBox));
  EXPECT_EQ(kit_.WindowUnderCursor(), state_.preview_box_handle);
  // Resting on its own picture keeps it shown.
  kit_.StepTimers(500ms);
  EXPECT_TRUE(Shown());
}

// Near the work area's bottom-right corner the preview opens above left of the
// pointer, ending next to it, so the pointer stays on MainWindow's picture and
// the preview stays shown.
TEST_F(HoverPreview, NearTheWorkAreasCornerItOpensAboveLeftOfThePointer) {
  Choose(1);
  ShowInMain(ReadPictureFixture("wide.png"));
  const Point pointer = kit_.ScreenPointOf(kMainBox, {100, 80});
  kit_.SetWorkAreas({{0, 0, pointer.x + 100, pointer.y + 100}});
  kit_.MovePointer(pointer);
  kit_.StepTimers(100ms);
  EXPECT_EQ(Get(kPreview, Property::kLeft), pointer.x - 300);
  EXPECT_EQ(Get(kPreview, Property::kTop), pointer.y - 200);
  EXPECT_EQ(kit_.WindowUnderCursor(), state_.main_box_handle);
  kit_.StepTimers(300ms);
  EXPECT_TRUE(Shown());
  // A move with the same picture places it by the same rule.
  const Point next = kit_.ScreenPointOf(kMainBox, {110, 85});
  kit_.MovePointer(next);
  EXPECT_EQ(Get(kPreview, Property::kLeft), next.x - 300);
  EXPECT_EQ(Get(kPreview, Property::kTop), next.y - 200);
}

// A picture larger than the work area: the window starts at the area's
// top-left and runs past its edges; both labels lie in the part on screen,
// so the pointer can reach the close label, and a click on it hides the window.
TEST_F(HoverPreview, LargerThanTheWorkAreaKeepsBothLabelsOnScreen) {
  Choose(1);
  ShowInMain(ReadPictureFixture("wide.png"));  // 300 x 200
  const Point pointer = kit_.ScreenPointOf(kMainBox, {100, 80});
  const Rect area{pointer.x - 40, pointer.y - 30, 250, 170};
  kit_.SetWorkAreas({area});
  MoveOverMainPicture();
  kit_.StepTimers(100ms);
  ASSERT_TRUE(Shown());
  ASSERT_EQ(Get(kPreview, Property::kLeft), area.x);
  ASSERT_EQ(Get(kPreview, Property::kTop), area.y);
  EXPECT_EQ(Get(kPreview, Property::kWidth), 300);
  // The close label's right edge at the area's right edge, not the window's.
  EXPECT_EQ(Get(kCloseLabel, Property::kLeft), 250 - 160);
  EXPECT_EQ(Get(kCloseLabel, Property::kTop), 0);
  // The notice (152, 56, 160 x 40) ended past the area's right edge: moved in.
  EXPECT_EQ(Get(kNoticeLabel, Property::kLeft) + 160, 250);
  EXPECT_EQ(Get(kNoticeLabel, Property::kTop), 56);
  // The pointer reaches the close label: it lies under it, on the screen.
  EXPECT_EQ(kit_.ScreenPointOf(kCloseLabel).x + 160, area.x + area.width);
  ASSERT_TRUE(kit_.Raise(kCloseLabel, Event::kLeftButtonReleased));
  EXPECT_FALSE(Shown());

  // Once the window fits again, both labels are back where the design has them.
  kit_.SetWorkAreas({{0, 0, 4000, 3000}});
  MoveOverMainPicture({90, 70});
  kit_.StepTimers(100ms);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Get(kCloseLabel, Property::kLeft), 300 - 160);
  EXPECT_EQ(Get(kNoticeLabel, Property::kLeft), 152);
  EXPECT_EQ(Get(kNoticeLabel, Property::kTop), 56);
}

TEST_F(HoverPreview, ASecondMoveWithTheSamePictureMovesButDoesNotMeasure) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  const auto measured = kit_.ShownPictureSizeCount();
  // Up and left: back over MainWindow's picture, out from under the preview.
  const Point pointer = MoveOverMainPicture({90, 70});
  EXPECT_EQ(Get(kPreview, Property::kLeft), pointer.x);
  EXPECT_EQ(Get(kPreview, Property::kTop), pointer.y);
  EXPECT_EQ(kit_.ShownPictureSizeCount(), measured);
  EXPECT_EQ(state_.hover_busy, 0);
}

TEST_F(HoverPreview, HidesWithinOneTickOverEitherLabel) {
  for (const ControlRef& label : {kCloseLabel, kNoticeLabel}) {
    ShowPreviewOf(ReadPictureFixture("wide.png"));
    kit_.SetControlUnderPointer(label);
    kit_.StepTimers(100ms);
    EXPECT_FALSE(Shown()) << label.control;
    EXPECT_TRUE(state_.preview_picture.empty());
    kit_.SetControlUnderPointer(std::nullopt);
  }
}

TEST_F(HoverPreview, HidesWithinOneTickAwayFromBothPictures) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  kit_.PlacePointer({5, 5});
  kit_.StepTimers(100ms);
  EXPECT_FALSE(Shown());

  ShowPreviewOf(ReadPictureFixture("wide.png"));
  kit_.SetForeignWindowAtPointer(true);
  kit_.StepTimers(100ms);
  EXPECT_FALSE(Shown());
}

TEST_F(HoverPreview, TheTimerHidesWithoutAPictureOrBelowItemOne) {
  for (int item : {0, -1}) {
    ShowPreviewOf(ReadPictureFixture("wide.png"));
    kit_.SetInt(kList, Property::kCurrentItem, item == -1 ? 0 : item);
    if (item == -1) kit_.ListClear(kList);
    kit_.StepTimers(100ms);
    EXPECT_FALSE(Shown()) << item;
    kit_.ListAddItem(kList, Cp936("第二款"), 0);
    kit_.ListAddItem(kList, Cp936("第三款"), 0);
  }
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  ShowInMain({});
  kit_.StepTimers(100ms);
  EXPECT_FALSE(Shown());
}

TEST_F(HoverPreview, LeftReleaseOnThePictureChangesTheNoticeAndKeepsItShown) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  EXPECT_EQ(kit_.GetText(kNoticeLabel, Property::kCaption), Cp936("此窗口仅为预览动图"));
  ASSERT_TRUE(kit_.Raise(kPreviewBox, Event::kLeftButtonReleased));
  EXPECT_EQ(kit_.GetText(kNoticeLabel, Property::kCaption), Cp936("此窗口仅为预览动图..."));
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(state_.preview_picture.empty());
  kit_.StepTimers(100ms);
  EXPECT_TRUE(Shown());
}

struct HidingGesture {
  const char* name;
  std::optional<ControlRef> target;  // nullopt: a key
  Event event;
};

// GoogleTest finds this by argument lookup and prints the gesture's name in failures instead of
// its raw bytes.
void PrintTo(const HidingGesture& gesture, std::ostream* out) { *out << gesture.name; }

class HidingGestures : public HoverPreview, public testing::WithParamInterface<HidingGesture> {};

TEST_P(HidingGestures, HideThePreviewAndTheNextMoveMeasuresAgain) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  const HidingGesture& gesture = GetParam();
  if (gesture.target) {
    ASSERT_TRUE(kit_.Raise(*gesture.target, gesture.event));
  } else {
    kit_.PressKey(preview_window::kWindow, 'A');
  }
  EXPECT_TRUE(kit_.IsLoaded(kPreview));
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(state_.preview_picture.empty());

  const auto measured = kit_.ShownPictureSizeCount();
  MoveOverMainPicture({90, 70});
  EXPECT_EQ(kit_.ShownPictureSizeCount(), measured + 1);
  kit_.StepTimers(100ms);
  EXPECT_TRUE(Shown());
}

// The last argument turns each name into part of a test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Gestures, HidingGestures,
                         testing::Values(HidingGesture{"DoubleClick", kPreviewBox, Event::kDoubleClicked},
                                         HidingGesture{"Wheel", kPreviewBox, Event::kWheelTurned},
                                         HidingGesture{"RightRelease", kPreviewBox, Event::kRightButtonReleased},
                                         HidingGesture{"CloseLabel", kCloseLabel, Event::kLeftButtonReleased},
                                         HidingGesture{"AnyKey", std::nullopt, Event::kKeyPressed}),
                         [](const testing::TestParamInfo<HidingGesture>& param) { return param.param.name; });

TEST_F(HoverPreview, PressingOnTheCloseLabelDoesNothingYet) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  ASSERT_TRUE(kit_.Raise(kCloseLabel, Event::kLeftButtonPressed));
  EXPECT_TRUE(Shown());
}

TEST_F(HoverPreview, EscClosesItAndTheNextMoveLoadsItAgain) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  const NativeHandle old_box = state_.preview_box_handle;
  kit_.PressKey(preview_window::kWindow, kKeyEscape);
  EXPECT_FALSE(kit_.IsLoaded(kPreview));
  EXPECT_TRUE(state_.preview_picture.empty());
  EXPECT_EQ(state_.preview_box_handle, old_box);  // until the next load replaces it

  const Point pointer = ShowPreviewOf(ReadPictureFixture("wide.png"));
  EXPECT_NE(state_.preview_box_handle, old_box);
  EXPECT_EQ(state_.preview_box_handle, kit_.HandleOf(kPreviewBox));
  EXPECT_EQ(Get(kPreview, Property::kLeft), pointer.x);
  EXPECT_EQ(Get(kPreview, Property::kWidth), 300);
}

TEST_F(HoverPreview, TheSystemCloseForgetsThePicture) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  kit_.CloseWindow(preview_window::kWindow);
  EXPECT_FALSE(kit_.IsLoaded(kPreview));
  EXPECT_TRUE(state_.preview_picture.empty());
}

TEST_F(HoverPreview, ANewPictureWhileShownKeepsTheOldSizeUntilTheNextMove) {
  ShowPreviewOf(ReadPictureFixture("wide.png"));
  // What the picture loader does when another entry's picture arrives.
  const Bytes arrived = ReadPictureFixture("wide_animated.gif");
  ShowInMain(arrived);
  kit_.SetBytes(kPreviewBox, Property::kPicture, arrived);
  kit_.StepTimers(100ms);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Get(kPreview, Property::kWidth), 300);
  EXPECT_EQ(Get(kPreview, Property::kHeight), 200);

  MoveOverMainPicture({90, 70});
  EXPECT_EQ(Get(kPreview, Property::kWidth), 250);
  EXPECT_EQ(Get(kPreview, Property::kHeight), 180);
  EXPECT_EQ(Get(kCloseLabel, Property::kLeft), 250 - 160);
  EXPECT_EQ(state_.preview_picture, arrived);
}

// Pictures the box cannot show, though most carry a header that reads: the
// window takes the size of what is shown, nothing, and not the header's claim.
TEST_F(HoverPreview, APictureTheBoxCannotShowGivesAnEmptyWindow) {
  for (const char* name : {"garbage.bin", "huge_claim.bmp", "huge_header.png", "screen_only.gif", "cut_frames.gif",
                           "bad_filter.png", "bad_crc.png", "cut_before_scan.jpg"}) {
    SCOPED_TRACE(name);
    HidePreview(kit_, ControlsForHover(), state_);
    Choose(1);
    ShowInMain(ReadPictureFixture(name));
    MoveOverMainPicture();
    EXPECT_EQ(Get(kPreview, Property::kWidth), 0);
    EXPECT_EQ(Get(kPreview, Property::kHeight), 0);
    EXPECT_EQ(Get(kPreviewBox, Property::kWidth), 0);
    EXPECT_EQ(Get(kCloseLabel, Property::kLeft), -160);
  }
}

TEST_F(HoverPreview, APictureWiderThanAWindowMayBeIsClampedToTheToolkitsLimit) {
  Choose(1);
  ShowInMain(ReadPictureFixture("very_wide.png"));
  MoveOverMainPicture();
  EXPECT_EQ(Get(kPreview, Property::kWidth), kMaxSize);
  EXPECT_EQ(Get(kPreview, Property::kHeight), 2);
  EXPECT_EQ(Get(kPreviewBox, Property::kWidth), kMaxSize);
  // The window runs far past the screen; its close label ends at the work
  // area's right edge, where the pointer can reach it.
  const Rect area = kit_.WorkAreaAt(kit_.CursorPosition());
  EXPECT_EQ(Get(kPreview, Property::kLeft) + Get(kCloseLabel, Property::kLeft) + 160, area.x + area.width);
}

TEST_F(HoverPreview, DoesNotStartAgainWhileBusy) {
  Choose(1);
  ShowInMain(ReadPictureFixture("wide.png"));
  state_.hover_busy = 1;
  MoveOverMainPicture();
  EXPECT_FALSE(kit_.IsLoaded(kPreview));
  state_.hover_busy = 0;
  MoveOverMainPicture();
  EXPECT_TRUE(kit_.IsLoaded(kPreview));
  EXPECT_EQ(state_.hover_busy, 0);
}

TEST_F(HoverPreview, OverNothingOfOursBeforeAnyLoadNothingIsShown) {
  // The preview's handle is still 0; a pointer over a foreign window must not match it.
  Choose(1);
  ShowInMain(ReadPictureFixture("wide.png"));
  kit_.SetForeignWindowAtPointer(true);
  kit_.StepTimers(100ms);
  EXPECT_EQ(Get(kPreview, Property::kVisible), 0);
}

}  // namespace
}  // namespace zl

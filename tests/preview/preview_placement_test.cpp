#include "preview/preview_placement.h"

#include <gtest/gtest.h>

namespace zl {
namespace {

struct PlacementCase {
  const char* what;
  Point pointer;
  Size size;
  Point expected;
};

// A 1024 x 600 monitor whose work area leaves a 24-pixel panel at the top.
constexpr Rect kArea{0, 24, 1024, 576};

class PreviewPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(PreviewPlacement, OpensWhereItFitsWithACornerAtThePointer) {
  const PlacementCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const Point corner = PlacePreview(c.pointer, c.size, kArea);
  EXPECT_EQ(corner, c.expected) << corner.x << "," << corner.y;
  // Whatever fits in the area lies wholly inside it.
  if (c.size.width <= kArea.width) {
    EXPECT_GE(corner.x, kArea.x);
    EXPECT_LE(corner.x + c.size.width, kArea.x + kArea.width);
  }
  if (c.size.height <= kArea.height) {
    EXPECT_GE(corner.y, kArea.y);
    EXPECT_LE(corner.y + c.size.height, kArea.y + kArea.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreviewPlacement,
    testing::Values(
        PlacementCase{"fits below right: top-left pixel at the pointer", {100, 100}, {300, 200}, {100, 100}},
        PlacementCase{"exactly to the right edge still opens right", {724, 100}, {300, 200}, {724, 100}},
        PlacementCase{"one pixel past the right edge opens left", {725, 100}, {300, 200}, {425, 100}},
        PlacementCase{"too low opens above", {100, 500}, {300, 200}, {100, 300}},
        PlacementCase{"bottom-right corner: above left", {1000, 590}, {300, 200}, {700, 390}},
        PlacementCase{"exactly to the bottom edge still opens below", {100, 400}, {300, 200}, {100, 400}},
        PlacementCase{"wider than the area: from its left edge", {600, 100}, {1500, 200}, {0, 100}},
        PlacementCase{"taller than the area: from its top edge", {600, 500}, {300, 900}, {600, 24}},
        PlacementCase{"larger both ways: the area's top-left", {500, 300}, {2000, 1000}, {0, 24}},
        PlacementCase{"fits neither side, more room left: at the left edge", {600, 100}, {700, 200}, {0, 100}},
        PlacementCase{"fits neither side, more room right: at the right edge", {400, 100}, {700, 200}, {324, 100}},
        PlacementCase{"fits neither above nor below: against the bottom", {100, 300}, {300, 500}, {100, 100}},
        PlacementCase{"an empty picture stays at the pointer", {1023, 599}, {0, 0}, {1023, 599}}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// A monitor that does not start at the origin: the rule works in its own area.
TEST(PreviewPlacementOffset, ASecondMonitorUsesItsOwnEdges) {
  constexpr Rect kRight{1024, 0, 800, 600};
  EXPECT_EQ(PlacePreview({1700, 100}, {300, 200}, kRight), (Point{1400, 100}));
  EXPECT_EQ(PlacePreview({1030, 550}, {300, 200}, kRight), (Point{1030, 350}));
  EXPECT_EQ(PlacePreview({1100, 100}, {1000, 200}, kRight), (Point{1024, 100}));
}

}  // namespace
}  // namespace zl

namespace zl {
namespace {

// The hover window's labels: the close label (160 x 24) and the notice, designed at 152, 56, 160 x 40.
constexpr Size kClose{160, 24};
constexpr Rect kNotice{152, 56, 160, 40};

struct LabelCase {
  const char* what;
  Rect preview;  // where the window lies on the screen
  Point close;
  Point notice;
};

class PreviewLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(PreviewLabels, BothLabelsLieInThePartOnScreen) {
  const LabelCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const LabelPlaces places = PlacePreviewLabels(c.preview, kArea, kClose, kNotice);
  EXPECT_EQ(places.close, c.close) << places.close.x << "," << places.close.y;
  EXPECT_EQ(places.notice, c.notice) << places.notice.x << "," << places.notice.y;
  // Whatever the preview's size, the close label starts in the part on screen,
  // and lies in it wholly where that part is wide enough.
  const Rect seen = VisiblePart(c.preview, kArea);
  const int close_left = c.preview.x + places.close.x;
  const int close_top = c.preview.y + places.close.y;
  if (c.preview.width >= kClose.width) {
    EXPECT_GE(close_left, seen.x);
    EXPECT_GE(close_top, seen.y);
    EXPECT_LT(close_top, seen.y + seen.height);
  }
  if (seen.width >= kClose.width) {
    EXPECT_LE(close_left + kClose.width, seen.x + seen.width);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreviewLabels,
    testing::Values(
        LabelCase{"shown whole: as designed", {100, 100, 300, 200}, {140, 0}, {152, 56}},
        LabelCase{
            "shown whole and small: the notice cut by the box as designed", {100, 100, 200, 90}, {40, 0}, {152, 56}},
        LabelCase{
            "2000 x 1400 from the area's top-left: the visible top-right", {0, 24, 2000, 1400}, {864, 0}, {152, 56}},
        LabelCase{"wider only: the close label at the screen's right edge", {0, 100, 1500, 200}, {864, 0}, {152, 56}},
        LabelCase{"a visible part narrower than the notice's place moves it in", {900, 100, 600, 300}, {0, 0}, {0, 56}},
        LabelCase{
            "a visible part shorter than the notice's place moves it up", {100, 560, 300, 900}, {140, 0}, {152, 0}}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(PreviewLabelsOffset, ASecondMonitorsAreaCutsAtItsOwnEdges) {
  constexpr Rect kRight{1024, 0, 800, 600};
  const LabelPlaces places = PlacePreviewLabels({1024, 0, 2000, 1400}, kRight, kClose, kNotice);
  EXPECT_EQ(places.close, (Point{640, 0}));
  EXPECT_EQ(places.notice, (Point{152, 56}));
}

}  // namespace
}  // namespace zl

#include "tests/contract/toolkit_contract.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/text/code_page.h"
#include "tests/support/fixtures.h"
#include "tests/support/image_magick.h"

namespace zl::contract {

// The window is named after the running test, so tests that share one toolkit do not register the
// same name twice.
ToolkitContract::ToolkitContract()
    : kit_(GetParam()->toolkit()),
      window_(std::string("Contract") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

// A picture box and a two-item list with its first item current; the tests refer to the controls
// as "box" and "list". The caption mixes code-page-936 text with the window name.
WindowDesign ToolkitContract::Design() const {
  WindowDesign design;
  design.name = window_;
  design.caption = Cp936("契约 ") + window_;
  design.width = 300;
  design.height = 200;
  ControlDesign box = MakeControl("box", ControlKind::kPictureBox, 10, 40, 120, 90);
  ControlDesign list = MakeControl("list", ControlKind::kDropDownList, 10, 10, 150, 24);
  list.items = {Cp936("甲"), Cp936("乙")};
  list.current_item = 0;
  design.controls = {box, list};
  return design;
}

namespace {

TEST_P(ToolkitContract, AWindowNotLoadedReadsWhatItsLoadWillGiveIt) {
  kit_.RegisterWindow(Design());
  const ControlRef window = WindowRef(window_);
  EXPECT_FALSE(kit_.IsLoaded(window));
  EXPECT_EQ(kit_.HandleOf(window), 0u);
  // The design sets no position, so none is written down here: whatever is read now must be what
  // the load produces.
  const int left = kit_.GetInt(window, Property::kLeft);
  const int top = kit_.GetInt(window, Property::kTop);
  EXPECT_EQ(kit_.GetInt(window, Property::kWidth), 300);
  EXPECT_EQ(kit_.GetInt(window, Property::kHeight), 200);
  EXPECT_EQ(kit_.GetInt(window, Property::kVisible), 1);
  // The caption is not among the numbers kept for a window not loaded.
  EXPECT_EQ(kit_.GetText(window, Property::kCaption), "");
  kit_.LoadWindow(window_);
  EXPECT_TRUE(kit_.IsLoaded(window));
  EXPECT_NE(kit_.HandleOf(window), 0u);
  EXPECT_EQ(kit_.GetInt(window, Property::kLeft), left);
  EXPECT_EQ(kit_.GetInt(window, Property::kTop), top);
  EXPECT_EQ(kit_.GetText(window, Property::kCaption), Cp936("契约 ") + window_);
}

// The hover preview is placed inside the work area of the pointer's monitor.
TEST_P(ToolkitContract, TheWorkAreaAtThePointerHoldsIt) {
  const Point pointer = kit_.CursorPosition();
  const Rect area = kit_.WorkAreaAt(pointer);
  EXPECT_GT(area.width, 0);
  EXPECT_GT(area.height, 0);
  EXPECT_GE(pointer.x, area.x);
  EXPECT_LT(pointer.x, area.x + area.width);
  EXPECT_GE(pointer.y, area.y);
  EXPECT_LT(pointer.y, area.y + area.height);
}

// Names, descriptions and tooltips change nothing of the layout, and a control
// or window that is not loaded takes them without harm.
TEST_P(ToolkitContract, SpokenTextsLeaveTheLayoutAlone) {
  kit_.RegisterWindow(Design());
  const ControlRef box{window_, "box"};
  kit_.SetAccessibleName(box, Cp936("未载入"));
  kit_.LoadWindow(window_);
  kit_.SetAccessibleName(box, Cp936("图片"));
  kit_.SetAccessibleDescription(box, Cp936("说明"));
  kit_.SetToolTip(box, Cp936("提示"));
  kit_.SetAccessibleName(WindowRef(window_), Cp936("窗口"));
  kit_.SetToolTip(box, Text{});
  EXPECT_EQ(kit_.GetInt(box, Property::kLeft), 10);
  EXPECT_EQ(kit_.GetInt(box, Property::kTop), 40);
  EXPECT_EQ(kit_.GetInt(box, Property::kWidth), 120);
  EXPECT_EQ(kit_.GetInt(box, Property::kHeight), 90);
  EXPECT_EQ(kit_.GetText(WindowRef(window_), Property::kCaption), Cp936("契约 ") + window_);
}

TEST_P(ToolkitContract, NumbersStoredBeforeTheLoadTakeEffectAtTheLoad) {
  kit_.RegisterWindow(Design());
  const ControlRef window = WindowRef(window_);
  kit_.SetInt(window, Property::kLeft, 40);
  kit_.SetInt(window, Property::kTop, 50);
  kit_.SetInt(window, Property::kWidth, 50000);
  kit_.SetFlag(window, Property::kVisible, false);
  kit_.SetText(window, Property::kCaption, Cp936("丢失"));  // needs the window loaded
  // The clamp applies when the number is stored, not first at the load.
  EXPECT_EQ(kit_.GetInt(window, Property::kWidth), kMaxSize);
  kit_.LoadWindow(window_);
  EXPECT_EQ(kit_.GetInt(window, Property::kLeft), 40);
  EXPECT_EQ(kit_.GetInt(window, Property::kTop), 50);
  EXPECT_EQ(kit_.GetInt(window, Property::kWidth), kMaxSize);
  EXPECT_EQ(kit_.GetInt(window, Property::kVisible), 0);
  EXPECT_EQ(kit_.GetText(window, Property::kCaption), Cp936("契约 ") + window_);
}

TEST_P(ToolkitContract, SizesAndPositionsAreClamped) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef box{window_, "box"};
  struct Case {
    Property number;
    int set;
    int read;
  };
  // Sizes are held to 0 through kMaxSize, positions to -kMaxSize through kMaxSize. So -5 is no
  // width but -40000 is cut to a negative left.
  for (const Case& c : {Case{Property::kWidth, -5, 0}, Case{Property::kWidth, 40000, kMaxSize},
                        Case{Property::kHeight, 33000, kMaxSize}, Case{Property::kLeft, -40000, -kMaxSize},
                        Case{Property::kTop, 40000, kMaxSize}}) {
    kit_.SetInt(box, c.number, c.set);
    EXPECT_EQ(kit_.GetInt(box, c.number), c.read) << static_cast<int>(c.number) << " set to " << c.set;
  }
}

TEST_P(ToolkitContract, TheCurrentItemIsClampedToTheList) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef list{window_, "list"};
  EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), 0);
  // With two items the last index is 1, so 7 becomes 1. Any negative number means no selection and
  // reads as -1, which is also the one possible answer for an empty list.
  kit_.SetInt(list, Property::kCurrentItem, 7);
  EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), 1);
  kit_.SetInt(list, Property::kCurrentItem, -3);
  EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), -1);
  kit_.ListClear(list);
  kit_.SetInt(list, Property::kCurrentItem, 0);
  EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), -1);
  // The 3 is the item's value and not its place: as the sole item it is selected by index 0.
  kit_.ListAddItem(list, Cp936("丙"), 3);
  kit_.SetInt(list, Property::kCurrentItem, 0);
  EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), 0);
}

// A batch adds its items after the others and keeps the choice made, short or
// long (a long one may go into the list while the list does not watch).
TEST_P(ToolkitContract, ABatchOfItemsKeepsTheChoice) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef list{window_, "list"};
  kit_.ListClear(list);
  kit_.ListAddItem(list, Cp936("甲"), 0);
  kit_.SetInt(list, Property::kCurrentItem, 0);
  std::size_t added = 1;
  for (const std::size_t size : {3, 500}) {
    std::vector<ListItem> items;
    for (std::size_t i = 0; i < size; ++i) items.push_back({Cp936("项") + std::to_string(i), static_cast<int>(i)});
    kit_.ListAddItems(list, std::move(items));
    added += size;
    EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), 0) << size;
    kit_.SetInt(list, Property::kCurrentItem, 100000);  // clamped to the last item
    EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), static_cast<int>(added) - 1) << size;
    kit_.SetInt(list, Property::kCurrentItem, 0);
  }
}

TEST_P(ToolkitContract, APictureBoxKeepsItsBytesAndShowsWhatDecodes) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef box{window_, "box"};
  EXPECT_EQ(kit_.ShownPictureSize(box), Size{});
  struct Case {
    const char* fixture;
    Size shown;
  };
  for (const Case& c : {Case{"wide.png", {300, 200}}, Case{"animated.gif", {30, 20}}, Case{"huge_claim.bmp", {}},
                        Case{"garbage.bin", {}}}) {
    const Bytes picture = ReadPictureFixture(c.fixture);
    ASSERT_FALSE(picture.empty()) << c.fixture;
    kit_.SetBytes(box, Property::kPicture, picture);
    EXPECT_EQ(kit_.GetBytes(box, Property::kPicture), picture) << c.fixture;
    EXPECT_EQ(kit_.ShownPictureSize(box), c.shown) << c.fixture;
  }
  kit_.SetBytes(box, Property::kPicture, {});
  EXPECT_EQ(kit_.ShownPictureSize(box), Size{});
}

// One call for several boxes: each loaded box holds and shows the picture as if
// it had been set on it alone; a box of a window not loaded is passed over.
TEST_P(ToolkitContract, APictureSetOnSeveralBoxesReachesEachLoadedOne) {
  WindowDesign second = Design();
  second.name = window_ + "Second";
  kit_.RegisterWindow(Design());
  kit_.RegisterWindow(second);
  kit_.LoadWindow(window_);
  const ControlRef box{window_, "box"};
  const ControlRef unloaded_box{second.name, "box"};
  const Bytes picture = ReadPictureFixture("wide.png");
  kit_.SetPictureOnBoxes({box, unloaded_box}, picture);
  EXPECT_EQ(kit_.GetBytes(box, Property::kPicture), picture);
  EXPECT_EQ(kit_.ShownPictureSize(box), (Size{300, 200}));
  EXPECT_FALSE(kit_.IsLoaded(unloaded_box));

  kit_.LoadWindow(second.name);
  EXPECT_TRUE(kit_.GetBytes(unloaded_box, Property::kPicture).empty()) << "a box set before its load kept the picture";
  const Bytes animated = ReadPictureFixture("animated.gif");
  kit_.SetPictureOnBoxes({box, unloaded_box}, animated);
  for (const ControlRef& each : {box, unloaded_box}) {
    EXPECT_EQ(kit_.GetBytes(each, Property::kPicture), animated) << each.window;
    EXPECT_EQ(kit_.ShownPictureSize(each), (Size{30, 20})) << each.window;
  }
  kit_.SetPictureOnBoxes({box, unloaded_box}, {});
  for (const ControlRef& each : {box, unloaded_box}) EXPECT_EQ(kit_.ShownPictureSize(each), Size{}) << each.window;
}

// A picture still arriving shows at the natural size its header gives, once
// anything of it decodes, with no bytes as number 10; a start that does not
// decode, or a format whose checks need the whole file, leaves the box as it
// was; a start refused after it showed leaves the box empty; a picture set on
// the box ends the transfer there.
TEST_P(ToolkitContract, APictureBoxShowsTheStartOfAPictureStillArriving) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef box{window_, "box"};
  const ControlRef unloaded_box{window_ + "NotLoaded", "box"};
  const Bytes before = ReadPictureFixture("wide.png");
  const std::string png = Convert("-size 64x48 xc:gray +noise Random png:-");
  const std::string gif = Convert("-size 64x48 xc:gray +noise Random gif:-");
  const std::string jpeg = Convert("-size 64x48 xc:gray +noise Random -quality 95 jpg:-");
  const std::string bmp = Convert("-size 64x48 xc:gray +noise Random bmp3:-");
  ASSERT_FALSE(png.empty() || gif.empty() || jpeg.empty() || bmp.empty());
  struct Case {
    const char* what;
    const std::string& bytes;
    std::size_t start;
    bool shows;
  };
  const std::string text = "<html><body>not a picture</body></html>";
  std::uint64_t transfer = 100;
  for (const Case& c :
       {Case{"half a PNG", png, png.size() / 2, true}, Case{"half a GIF", gif, gif.size() / 2, true},
        Case{"half a JPEG", jpeg, jpeg.size() / 2, true}, Case{"a PNG's signature and header", png, 33, false},
        Case{"half a BMP", bmp, bmp.size() / 2, false}, Case{"text", text, text.size(), false}}) {
    kit_.SetBytes(box, Property::kPicture, before);
    const std::span<const std::uint8_t> start(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.start);
    kit_.ShowPartialPicture({box, unloaded_box}, ++transfer, start);
    EXPECT_EQ(kit_.ShownPictureSize(box), (c.shows ? Size{64, 48} : Size{300, 200})) << c.what;
    EXPECT_EQ(kit_.GetBytes(box, Property::kPicture), c.shows ? Bytes{} : before) << c.what;
  }

  // Grown with bytes its decoder refuses, after it showed: the box is emptied.
  const std::span<const std::uint8_t> png_start(reinterpret_cast<const std::uint8_t*>(png.data()), png.size() / 2);
  kit_.ShowPartialPicture({box}, ++transfer, png_start);
  ASSERT_EQ(kit_.ShownPictureSize(box), (Size{64, 48}));
  std::string spoilt = png;
  for (std::size_t i = png.size() / 2; i < png.size(); ++i) spoilt[i] = static_cast<char>(0xA5 ^ i);
  kit_.ShowPartialPicture({box}, transfer,
                          std::span(reinterpret_cast<const std::uint8_t*>(spoilt.data()), spoilt.size() - 20));
  EXPECT_EQ(kit_.ShownPictureSize(box), Size{});

  // An empty start ends the transfer's decoding; the box keeps what it shows.
  kit_.ShowPartialPicture({box}, ++transfer, png_start);
  kit_.ShowPartialPicture({box}, transfer, {});
  EXPECT_EQ(kit_.ShownPictureSize(box), (Size{64, 48}));
  EXPECT_TRUE(kit_.GetBytes(box, Property::kPicture).empty());

  // The whole picture set ends the transfer on the box: its later starts pass it over.
  kit_.ShowPartialPicture({box}, ++transfer, png_start);
  ASSERT_EQ(kit_.ShownPictureSize(box), (Size{64, 48}));
  kit_.SetBytes(box, Property::kPicture, before);
  kit_.ShowPartialPicture({box}, transfer,
                          std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size() - 1));
  EXPECT_EQ(kit_.GetBytes(box, Property::kPicture), before);
  EXPECT_EQ(kit_.ShownPictureSize(box), (Size{300, 200}));
  EXPECT_FALSE(kit_.IsLoaded(unloaded_box));
}

TEST_P(ToolkitContract, OnlyOrderThreeChangesTheStacking) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  Toolkit& kit = kit_;
  const std::string window = window_;
  const auto above = [&] { return GetParam()->is_above(kit, window); };
  EXPECT_FALSE(above());
  kit_.SetZOrder(window_, 1);
  // Waits for something that must not happen: settle reports true as soon as the condition holds,
  // so the short limit is the time the window is given to go wrong.
  EXPECT_FALSE(GetParam()->settle(above, 300)) << "order 1 put the window above";
  kit_.SetZOrder(window_, 3);
  // A change that must come gets a far longer limit, which costs nothing when the toolkit answers
  // quickly.
  EXPECT_TRUE(GetParam()->settle(above, 10000)) << "order 3 did not put the window above";
  kit_.SetZOrder(window_, 0);
  // The condition is turned round: it would hold if the window came down, so false means that it
  // stayed above.
  EXPECT_FALSE(GetParam()->settle([&] { return !above(); }, 300)) << "order 0 took the window down";
}

TEST_P(ToolkitContract, LoadingAWindowWithNoDesignIsAnError) {
  EXPECT_THROW(kit_.LoadWindow(window_ + "Unregistered"), std::invalid_argument);
  EXPECT_FALSE(kit_.IsLoaded(WindowRef(window_ + "Unregistered")));
}

TEST_P(ToolkitContract, TheCreatedEventRunsWithinTheLoad) {
  WindowDesign design = Design();
  int created = 0;
  Toolkit& kit = kit_;
  const std::string name = window_;
  bool loaded_when_created = false;
  // The handler asks the toolkit about the window in the middle of the load, so IsLoaded must
  // already be true before LoadWindow returns.
  design.events.push_back({"", Event::kCreated, [&] {
                             ++created;
                             loaded_when_created = kit.IsLoaded(WindowRef(name));
                           }});
  // The design is moved away here, so the event has to be added before this line.
  kit_.RegisterWindow(std::move(design));
  kit_.LoadWindow(window_);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(loaded_when_created);
  kit_.LoadWindow(window_);  // loaded already: nothing happens
  EXPECT_EQ(created, 1);
}

// Workers start threads while the user-interface thread loads a window whose
// created event starts one too: every thread runs, and (under the thread
// sanitizer) the toolkit's note of the created event's threads is never read
// from a worker.
TEST_P(ToolkitContract, ThreadsStartedByWorkersRunWhileAWindowLoads) {
  WindowDesign design = Design();
  Toolkit& kit = kit_;
  // Shared with the threads, which may outlive a failed test.
  const auto ran = std::make_shared<std::atomic<int>>(0);
  design.events.push_back({"", Event::kCreated, [&kit, ran] { kit.StartThread([ran] { ++*ran; }); }});
  kit_.RegisterWindow(std::move(design));
  constexpr int kWorkers = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&kit, ran] {
      for (int i = 0; i < kEach; ++i) kit.StartThread([ran] { ++*ran; });
    });
  }
  kit_.LoadWindow(window_);
  for (std::thread& worker : workers) worker.join();
  // The threads run on their own: settle again until they have, within a bound.
  const auto all_ran = [&] { return ran->load() == kWorkers * kEach + 1; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool done = GetParam()->settle(all_ran, 50);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = GetParam()->settle(all_ran, 50);
  }
  EXPECT_TRUE(done) << ran->load() << " of " << kWorkers * kEach + 1 << " threads ran";
}

}  // namespace
}  // namespace zl::contract

/*
 * Drives a HeadlessToolkit the way a program and its user would, and checks the rules it keeps for
 * windows, controls, events, timers, exit and threads. A test takes a design, binds its handlers,
 * registers the design and then loads the window. Time passes through StepTimers instead of a
 * clock, so tick counts are exact. Tests with worker threads call WaitForThreads before they read
 * what the workers left.
 */
#include "platform/headless/headless_toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/text/code_page.h"

namespace zl {
namespace {

using std::chrono::milliseconds;

// A framed window with one of each kind of control that the rules touch; the
// label lies inside the picture box, and the two boxes overlap.
ControlDesign Control(std::string name, ControlKind kind, int left, int top, int width, int height,
                      std::string parent = {}) {
  ControlDesign control;
  control.name = std::move(name);
  control.kind = kind;
  control.parent = std::move(parent);
  control.left = left;
  control.top = top;
  control.width = width;
  control.height = height;
  return control;
}

// The label covers 10 to 59 across and 10 to 29 down in the box, and small covers 150 to 189 and
// 50 to 89. The points used by the pointer tests depend on these numbers.
WindowDesign SampleDesign() {
  WindowDesign design;
  design.name = "Sample";
  design.caption = Cp936("样本");
  design.width = 300;
  design.height = 200;
  design.esc_closes = true;
  ControlDesign label = Control("label", ControlKind::kTransparentLabel, 10, 10, 50, 20, "box");
  label.text = Cp936("标签");
  const ControlDesign box = Control("box", ControlKind::kPictureBox, 0, 0, 200, 100);
  const ControlDesign small = Control("small", ControlKind::kPictureBox, 150, 50, 40, 40);
  ControlDesign list = Control("list", ControlKind::kDropDownList, 0, 120, 100, 20);
  list.items = {Cp936("甲")};
  list.current_item = 0;
  ControlDesign browser = Control("browser", ControlKind::kWebBrowser, 0, 0, 10, 10);
  // Shown, it would cover the box's corner at (1, 1), which the hit tests expect to belong to the
  // box.
  browser.visible = false;
  ControlDesign timer = Control("timer", ControlKind::kTimer, 0, 0, 0, 0);
  timer.interval_ms = 100;
  // The label comes before the box it names as parent, so the tests also cover a parent that
  // appears later in the list.
  design.controls = {label, small, box, list, browser, timer};
  return design;
}

class HeadlessToolkitTest : public ::testing::Test {
 protected:
  HeadlessToolkitTest()
      : toolkit_({.caption_height = 20, .frame_width = 4, .frame_height = 3}, {.width = 1000, .height = 800}) {}

  // An empty control name means the window itself. The tests bind before RegisterWindow, so that
  // the registered design already holds the handler.
  void Bind(WindowDesign& design, std::string control, Event event, std::function<void()> handler) {
    design.events.push_back({std::move(control), event, std::move(handler)});
  }

  HeadlessToolkit toolkit_;
  // These refer by name, so they can be used before the window is loaded and after it is closed.
  const ControlRef window_ = WindowRef("Sample");
  const ControlRef list_{"Sample", "list"};
  const ControlRef box_{"Sample", "box"};
};

TEST_F(HeadlessToolkitTest, LoadCentresAtDesignSizeAndRunsCreated) {
  WindowDesign design = SampleDesign();
  int created = 0;
  Bind(design, "", Event::kCreated, [&] {
    ++created;
    // The window already counts as loaded while its created handler runs.
    EXPECT_TRUE(toolkit_.IsLoaded(window_));
  });
  toolkit_.RegisterWindow(design);
  EXPECT_FALSE(toolkit_.IsLoaded(window_));
  toolkit_.LoadWindow("Sample");
  toolkit_.LoadWindow("Sample");  // already loaded: nothing happens
  EXPECT_EQ(created, 1);
  // Centred on the 1000 by 800 screen: (1000 - 300) / 2 = 350 across and (800 - 200) / 2 = 300
  // down.
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kLeft), 350);
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kTop), 300);
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kWidth), 300);
  EXPECT_EQ(toolkit_.GetText(window_, Property::kCaption), Cp936("样本"));
  EXPECT_EQ(toolkit_.ActiveWindow(), "Sample");
  EXPECT_THROW(toolkit_.LoadWindow("Unknown"), std::invalid_argument);
}

TEST_F(HeadlessToolkitTest, WidthAndHeightAreOuterSizes) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.LoadWindow("Sample");
  toolkit_.SetInt(window_, Property::kWidth, 108);
  toolkit_.SetInt(window_, Property::kHeight, 126);
  // The frame is taken off on both sides, the caption once.
  const Size client = toolkit_.ClientSize("Sample");
  EXPECT_EQ(client.width, 100);   // 108 - 2 * 4
  EXPECT_EQ(client.height, 100);  // 126 - 20 - 2 * 3
}

TEST_F(HeadlessToolkitTest, SizesAndPositionsAreClamped) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.LoadWindow("Sample");
  struct Case {
    ControlRef target;
    Property number;
    int set;
    int expected;
  };
  // Sizes stay within 0 and kMaxSize, while positions may go as far below zero as above it. Flags
  // set through SetInt read back as 0 or 1, so 7 becomes 1.
  const Case cases[] = {
      {window_, Property::kWidth, 40000, kMaxSize},
      {window_, Property::kHeight, -5, 0},
      {window_, Property::kLeft, -40000, -kMaxSize},
      {window_, Property::kTop, 40000, kMaxSize},
      {box_, Property::kWidth, 99999, kMaxSize},
      {box_, Property::kLeft, -99999, -kMaxSize},
      {box_, Property::kVisible, 7, 1},
      {box_, Property::kDisabled, 1, 1},
  };
  for (const Case& c : cases) {
    toolkit_.SetInt(c.target, c.number, c.set);
    EXPECT_EQ(toolkit_.GetInt(c.target, c.number), c.expected) << c.target.control << " " << static_cast<int>(c.number);
  }
}

TEST_F(HeadlessToolkitTest, NumbersOfAnUnloadedWindowAreStoredAndAppliedAtLoad) {
  toolkit_.RegisterWindow(SampleDesign());
  // Written before loading: numbers and flags are kept for the load, but the caption set below is
  // dropped and the design's stays.
  toolkit_.SetInt(window_, Property::kLeft, 12);
  toolkit_.SetInt(window_, Property::kWidth, 50000);
  toolkit_.SetFlag(window_, Property::kVisible, false);
  toolkit_.SetText(window_, Property::kCaption, Cp936("不存"));  // needs the window loaded
  EXPECT_FALSE(toolkit_.IsLoaded(window_));
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kLeft), 12);
  toolkit_.LoadWindow("Sample");
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kLeft), 12);
  // Each axis is centred by itself, so setting only the left edge leaves the top at (800 - 200) /
  // 2 = 300.
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kTop), 300);  // still centred
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kWidth), kMaxSize);
  EXPECT_EQ(toolkit_.GetInt(window_, Property::kVisible), 0);
  EXPECT_EQ(toolkit_.GetText(window_, Property::kCaption), Cp936("样本"));
  EXPECT_EQ(toolkit_.ActivationCount("Sample"), 0);  // loaded hidden: not activated
}

TEST_F(HeadlessToolkitTest, ShowingAHiddenWindowActivatesIt) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.LoadWindow("Sample");
  EXPECT_EQ(toolkit_.ActivationCount("Sample"), 1);
  // Activation follows the change from hidden to shown, so showing a shown window does not count.
  toolkit_.SetFlag(window_, Property::kVisible, true);  // already shown
  EXPECT_EQ(toolkit_.ActivationCount("Sample"), 1);
  toolkit_.SetFlag(window_, Property::kVisible, false);
  toolkit_.SetFlag(window_, Property::kVisible, true);
  EXPECT_EQ(toolkit_.ActivationCount("Sample"), 2);
}

TEST_F(HeadlessToolkitTest, SettingTheCurrentItemClampsAndRaisesNoSelection) {
  WindowDesign design = SampleDesign();
  int selected = 0;
  Bind(design, "list", Event::kListItemSelected, [&] { ++selected; });
  toolkit_.RegisterWindow(design);
  toolkit_.LoadWindow("Sample");
  EXPECT_EQ(toolkit_.GetInt(list_, Property::kCurrentItem), 0);
  toolkit_.ListAddItem(list_, Cp936("乙"), 7);
  struct Case {
    int set;
    int expected;
  };
  // With two items the valid range is -1 to 1, where -1 means no selection: 5 falls to 1 and -9
  // rises to -1.
  for (const Case c : {Case{1, 1}, Case{5, 1}, Case{-1, -1}, Case{-9, -1}, Case{0, 0}}) {
    toolkit_.SetInt(list_, Property::kCurrentItem, c.set);
    EXPECT_EQ(toolkit_.GetInt(list_, Property::kCurrentItem), c.expected) << c.set;
  }
  toolkit_.ListClear(list_);
  EXPECT_EQ(toolkit_.GetInt(list_, Property::kCurrentItem), -1);
  // An empty list has no item 0, so the index is clamped to -1 instead.
  toolkit_.SetInt(list_, Property::kCurrentItem, 0);
  EXPECT_EQ(toolkit_.GetInt(list_, Property::kCurrentItem), -1);
  // None of the changes made by the program so far raised the event.
  EXPECT_EQ(selected, 0);

  toolkit_.ListAddItem(list_, Cp936("丙"), 3);
  toolkit_.ListAddItem(list_, Cp936("丁"), 4);
  // This stands for the user's choice and, unlike SetInt, raises the selection event.
  toolkit_.ChooseListItem(list_, 1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(toolkit_.GetInt(list_, Property::kCurrentItem), 1);
  EXPECT_EQ(toolkit_.ListItems(list_), (std::vector<ListItem>{{Cp936("丙"), 3}, {Cp936("丁"), 4}}));
}

TEST_F(HeadlessToolkitTest, HandlesAreDistinctNonZeroAndGoneAfterClose) {
  const WindowDesign design = SampleDesign();
  toolkit_.RegisterWindow(design);
  // Zero means no handle: the window is not loaded yet. An unknown control and a closed window
  // give the same below.
  EXPECT_EQ(toolkit_.HandleOf(box_), 0u);
  toolkit_.LoadWindow("Sample");
  // The set merges equal handles, so its size of 7, the window and six controls, proves them all
  // distinct.
  std::set<NativeHandle> handles{toolkit_.HandleOf(window_)};
  for (const ControlDesign& control : design.controls) {
    handles.insert(toolkit_.HandleOf({"Sample", control.name}));
  }
  EXPECT_EQ(handles.size(), design.controls.size() + 1);
  EXPECT_EQ(handles.count(0), 0u);
  EXPECT_EQ(toolkit_.HandleOf({"Sample", "nothing"}), 0u);
  toolkit_.CloseWindow("Sample");
  EXPECT_FALSE(toolkit_.IsLoaded(box_));
  EXPECT_EQ(toolkit_.HandleOf(box_), 0u);
}

TEST_F(HeadlessToolkitTest, PictureBytesReadBackExactly) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.LoadWindow("Sample");
  // The zero bytes at the start and in the middle would cut the data short if it were handled as a
  // terminated string.
  const Bytes undecodable{0x00, 0xFF, 0x47, 0x49, 0x46, 0x00, 0x80};
  toolkit_.SetBytes(box_, Property::kPicture, undecodable);
  EXPECT_EQ(toolkit_.GetBytes(box_, Property::kPicture), undecodable);
  toolkit_.SetBytes(box_, Property::kPicture, {});
  EXPECT_TRUE(toolkit_.GetBytes(box_, Property::kPicture).empty());
  toolkit_.SetBytes(list_, Property::kPicture, undecodable);  // not a picture box
  EXPECT_TRUE(toolkit_.GetBytes(list_, Property::kPicture).empty());
}

TEST_F(HeadlessToolkitTest, WindowUnderCursorFollowsGeometry) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.LoadWindow("Sample");
  const ControlRef small{"Sample", "small"};
  const ControlRef label{"Sample", "label"};
  struct Case {
    Point at;
    NativeHandle expected;
  };
  // Built after loading, because handles and screen points exist only for a loaded window. The
  // point (250, 150) misses the box, which ends at 200 by 100, and the list, which ends at 100
  // across. The screen corner lies outside the window, which starts at (350, 300).
  const Case cases[] = {
      {toolkit_.ScreenPointOf(box_, {1, 1}), toolkit_.HandleOf(box_)},
      {toolkit_.ScreenPointOf(box_, {15, 15}), toolkit_.HandleOf(label)},
      // the two boxes overlap here: the smaller wins although it lies below in design order
      {toolkit_.ScreenPointOf(small, {5, 5}), toolkit_.HandleOf(small)},
      {toolkit_.ScreenPointOf(window_, {250, 150}), toolkit_.HandleOf(window_)},
      {{0, 0}, 0},
  };
  for (const Case& c : cases) {
    toolkit_.PlacePointer(c.at);
    EXPECT_EQ(toolkit_.CursorPosition(), c.at);
    EXPECT_EQ(toolkit_.WindowUnderCursor(), c.expected) << c.at.x << "," << c.at.y;
  }
  toolkit_.PlacePointer(toolkit_.ScreenPointOf(box_, {1, 1}));
  // Another program's window now lies under the pointer, so none of this toolkit's handles may be
  // reported.
  toolkit_.SetForeignWindowAtPointer(true);
  EXPECT_EQ(toolkit_.WindowUnderCursor(), 0u);
  toolkit_.SetForeignWindowAtPointer(false);
  // This overrides geometry: the pointer is still at the box's corner, yet small is reported.
  // Passing nullopt below returns to geometry.
  toolkit_.SetControlUnderPointer(small);
  EXPECT_EQ(toolkit_.WindowUnderCursor(), toolkit_.HandleOf(small));
  toolkit_.SetControlUnderPointer(std::nullopt);
  // A hidden control drops out of the hit test, so the window behind it is found.
  toolkit_.SetFlag(box_, Property::kVisible, false);
  EXPECT_EQ(toolkit_.WindowUnderCursor(), toolkit_.HandleOf(window_));
}

TEST_F(HeadlessToolkitTest, MovingThePointerRaisesMouseMovedOnTheControlThere) {
  WindowDesign design = SampleDesign();
  int moved = 0;
  Bind(design, "box", Event::kMouseMoved, [&] { ++moved; });
  toolkit_.RegisterWindow(design);
  toolkit_.LoadWindow("Sample");
  // This point lies in the box but outside both the label and small, so it is the one move that
  // counts. A move over the label does not reach its parent.
  toolkit_.MovePointer(toolkit_.ScreenPointOf(box_, {100, 80}));
  toolkit_.MovePointer(toolkit_.ScreenPointOf(box_, {15, 15}));  // over the label
  toolkit_.MovePointer({0, 0});
  EXPECT_EQ(moved, 1);
}

TEST_F(HeadlessToolkitTest, TimersFireOncePerElapsedInterval) {
  WindowDesign design = SampleDesign();
  int ticks = 0;
  Bind(design, "timer", Event::kTimer, [&] { ++ticks; });
  toolkit_.RegisterWindow(design);
  // Time that passes before the window is loaded is not credited to its timers.
  toolkit_.StepTimers(milliseconds(500));  // not loaded
  toolkit_.LoadWindow("Sample");
  toolkit_.StepTimers(milliseconds(99));
  EXPECT_EQ(ticks, 0);
  // The 99 ms from the step before are carried over, and this one completes the interval.
  toolkit_.StepTimers(milliseconds(1));
  EXPECT_EQ(ticks, 1);
  // A single step can fire several times: 350 ms hold three whole intervals, so 1 + 3 = 4.
  toolkit_.StepTimers(milliseconds(350));
  EXPECT_EQ(ticks, 4);
}

TEST_F(HeadlessToolkitTest, TopmostOrderWinsTheHitTest) {
  WindowDesign other;
  other.name = "Other";
  other.framed = false;
  // As large as the screen and without a frame, so it covers Sample completely.
  other.width = 1000;
  other.height = 800;
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.RegisterWindow(other);
  toolkit_.LoadWindow("Sample");
  toolkit_.LoadWindow("Other");  // loaded later: lies above
  toolkit_.PlacePointer(toolkit_.ScreenPointOf(box_, {1, 1}));
  EXPECT_EQ(toolkit_.WindowUnderCursor(), toolkit_.HandleOf(WindowRef("Other")));
  // Raises Sample above a window loaded later without making it the active one; the two orders are
  // separate.
  toolkit_.SetZOrder("Sample", 3);
  EXPECT_TRUE(toolkit_.IsTopmost("Sample"));
  EXPECT_EQ(toolkit_.ActiveWindow(), "Other");  // not activated
  EXPECT_EQ(toolkit_.WindowUnderCursor(), toolkit_.HandleOf(box_));
}

TEST_F(HeadlessToolkitTest, CloseAndEscRunCanBeClosedThenDestroyed) {
  WindowDesign design = SampleDesign();
  std::vector<std::string> seen;
  Bind(design, "", Event::kKeyPressed, [&] { seen.push_back("key"); });
  Bind(design, "", Event::kCanBeClosed, [&] { seen.push_back("close?"); });
  Bind(design, "", Event::kWillBeDestroyed, [&] { seen.push_back("destroyed"); });
  toolkit_.RegisterWindow(design);
  toolkit_.LoadWindow("Sample");
  // An ordinary key only raises the key event.
  toolkit_.PressKey("Sample", 'A');
  EXPECT_TRUE(toolkit_.IsLoaded(window_));
  // Escape raises the key event first, then closes the window because the design sets esc_closes.
  // That is why "key" appears twice in the expected order.
  toolkit_.PressKey("Sample", kKeyEscape);
  EXPECT_FALSE(toolkit_.IsLoaded(window_));
  EXPECT_EQ(seen, (std::vector<std::string>{"key", "key", "close?", "destroyed"}));
  // Raise reports false for a window that is no longer loaded, and no handler runs.
  EXPECT_FALSE(toolkit_.Raise(window_, Event::kKeyPressed));
}

TEST_F(HeadlessToolkitTest, ExitRunsTheCleanUpOnceAndStopsEvents) {
  WindowDesign design = SampleDesign();
  bool after_exit = false;
  Bind(design, "", Event::kCanBeClosed, [&] {
    // ExitProgram leaves by throwing ProgramExited, which skips the rest of the handler.
    // CloseWindow does not pass it on, so the test continues below.
    toolkit_.ExitProgram(0);
    after_exit = true;  // never reached
  });
  int ticks = 0;
  Bind(design, "timer", Event::kTimer, [&] { ++ticks; });
  toolkit_.RegisterWindow(design);
  int cleanups = 0;
  toolkit_.RegisterExitCleanup([&] { ++cleanups; });
  toolkit_.LoadWindow("Sample");
  EXPECT_FALSE(toolkit_.ExitCode().has_value());
  toolkit_.CloseWindow("Sample");
  EXPECT_EQ(toolkit_.ExitCode(), 0);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(toolkit_.CleanupRunCount(), 1);
  EXPECT_FALSE(after_exit);
  EXPECT_TRUE(toolkit_.IsLoaded(window_));  // the process ended instead of closing it
  // Ten intervals pass, but no events are raised after the exit.
  toolkit_.StepTimers(milliseconds(1000));
  EXPECT_EQ(ticks, 0);
  // A later exit still throws to its caller, but neither runs the clean-up again nor replaces the
  // first exit code.
  EXPECT_THROW(toolkit_.ExitProgram(3), ProgramExited);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(toolkit_.ExitCode(), 0);
}

TEST_F(HeadlessToolkitTest, ExitFromAWorkerIsHandedToTheUserInterfaceThread) {
  std::thread::id cleanup_thread;
  toolkit_.RegisterExitCleanup([&] { cleanup_thread = std::this_thread::get_id(); });
  std::atomic<bool> worker_went_on{false};
  toolkit_.StartThread([&] {
    // On a worker this ends the routine and only leaves a request behind. No exit code exists
    // until RunEventLoop carries the request out on the calling thread.
    toolkit_.ExitProgram(0);
    worker_went_on = true;
  });
  toolkit_.WaitForThreads();
  EXPECT_FALSE(worker_went_on);
  EXPECT_FALSE(toolkit_.ExitCode().has_value());
  toolkit_.RunEventLoop();
  EXPECT_EQ(toolkit_.ExitCode(), 0);
  // A default thread id matches no running thread, so this also fails if the clean-up never ran.
  EXPECT_TRUE(cleanup_thread == std::this_thread::get_id());
}

TEST_F(HeadlessToolkitTest, ThreadsAreCountedHeldAndJoined) {
  std::atomic<int> ran{0};
  // Held threads are counted as started but do not run, and waiting does not block on them.
  toolkit_.HoldThreads(true);
  for (int i = 0; i < 3; ++i) toolkit_.StartThread([&] { ++ran; });
  toolkit_.WaitForThreads();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(toolkit_.StartedThreadCount(), 3);
  toolkit_.HoldThreads(false);
  // A routine that starts another: the wait covers both.
  toolkit_.StartThread([&] { toolkit_.StartThread([&] { ++ran; }); });
  toolkit_.WaitForThreads();
  // The three held routines and the inner one each add 1; the outer one only starts another. The
  // started count includes it, hence 3 + 2 = 5.
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(toolkit_.StartedThreadCount(), 5);
}

TEST_F(HeadlessToolkitTest, WorkersMayCallFromAnyThread) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.LoadWindow("Sample");
  // Removes the design's own item, so that only the workers' values are collected below.
  toolkit_.ListClear(list_);
  constexpr int kWorkers = 4;
  constexpr int kItemsEach = 50;
  for (int w = 0; w < kWorkers; ++w) {
    // The worker number is captured by value, because the loop goes on changing w while the
    // threads run.
    toolkit_.StartThread([&, w] {
      for (int i = 0; i < kItemsEach; ++i) {
        // The values run from 0 to 199 without repeats, so a lost item shows as a smaller set at
        // the end.
        toolkit_.ListAddItem(list_, Cp936("项"), w * kItemsEach + i);
        toolkit_.SetBytes(box_, Property::kPicture, Bytes(3, static_cast<std::uint8_t>(w)));
        toolkit_.SetInt(list_, Property::kCurrentItem, 0);
        (void)toolkit_.GetBytes(box_, Property::kPicture);
      }
    });
  }
  // Steps timers on this thread while the workers are still calling in, so both sides use the
  // toolkit at once.
  for (int i = 0; i < 20; ++i) toolkit_.StepTimers(milliseconds(100));
  toolkit_.WaitForThreads();
  std::set<int> values;
  for (const ListItem& item : toolkit_.ListItems(list_)) values.insert(item.value);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kWorkers * kItemsEach));
  // Any worker may have written last, so only the length is certain.
  EXPECT_EQ(toolkit_.GetBytes(box_, Property::kPicture).size(), 3u);
}

TEST_F(HeadlessToolkitTest, ClicksReachOnlyEnabledShownControls) {
  WindowDesign design = SampleDesign();
  int clicks = 0;
  Bind(design, "small", Event::kClicked, [&] { ++clicks; });
  toolkit_.RegisterWindow(design);
  toolkit_.LoadWindow("Sample");
  const ControlRef small{"Sample", "small"};
  EXPECT_TRUE(toolkit_.Click(small));
  struct Case {
    ControlRef target;
    Property number;
    int value;
  };
  for (const Case& c : {Case{small, Property::kDisabled, 1}, Case{small, Property::kVisible, 0},
                        Case{window_, Property::kDisabled, 1}}) {
    toolkit_.SetInt(c.target, c.number, c.value);
    EXPECT_FALSE(toolkit_.Click(small)) << static_cast<int>(c.number);
    // Turns the flag back, 1 to 0 or 0 to 1, so that each case tests one obstacle alone. The last
    // case shows that a disabled window blocks its controls too.
    toolkit_.SetInt(c.target, c.number, 1 - c.value);
  }
  EXPECT_TRUE(toolkit_.Click(small));
  // Only the first click and the last one reached the handler.
  EXPECT_EQ(clicks, 2);
}

TEST_F(HeadlessToolkitTest, BrowserNavigationsAreRecorded) {
  toolkit_.RegisterWindow(SampleDesign());
  toolkit_.BrowserNavigate({"Sample", "browser"}, "http://127.0.0.1/a");  // not loaded
  toolkit_.LoadWindow("Sample");
  toolkit_.BrowserNavigate({"Sample", "browser"}, "http://127.0.0.1/b");
  toolkit_.BrowserNavigate({"Sample", "browser"}, "");
  // The call before loading left no record. The empty address did, and the hidden state of the
  // browser makes no difference.
  EXPECT_EQ(toolkit_.Navigations(),
            (std::vector<Navigation>{{{"Sample", "browser"}, "http://127.0.0.1/b"}, {{"Sample", "browser"}, ""}}));
}

}  // namespace
}  // namespace zl

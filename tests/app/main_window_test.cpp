/*
 * Runs the main window on an in-memory toolkit and checks its design, its event handlers and the
 * ways the program ends. A test starts the program with loaders that stand in for the network,
 * fills the catalogue and the list in step, then plays the user by choosing, clicking, closing or
 * moving the pointer, and reads the result back from the toolkit. The loaders run on worker
 * threads, so a test waits for those threads before it checks what they did. Other tests hold a
 * worker at a chosen moment, or let workers race with the user, to pin how the catalogue is
 * shared.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/catalogue_address.h"
#include "app/preview_window.h"
#include "app/startup.h"
#include "platform/text/code_page.h"
#include "platform/headless/headless_toolkit.h"

namespace zl {
namespace {

using std::chrono::milliseconds;
using namespace main_window;

const ControlRef kMain = WindowRef(kWindow);
const ControlRef kList = main_window::Control(kProductList);
const ControlRef kButton = main_window::Control(kDownloadButton);
const ControlRef kPicture = main_window::Control(kPictureBox);
const ControlRef kBrowserControl = main_window::Control(kBrowser);

// Loaders that record what they were asked to do instead of going to the network.
struct FakeLoaders {
  // Guards the vectors below: preview loaders may run at the same time on several workers, and the
  // tests take it as well when they read.
  std::mutex mutex;
  std::vector<int> preview_indexes;
  std::vector<std::thread::id> threads;
  std::vector<const Catalogue*> catalogues;
  std::vector<int> catalogue_sizes_at_start;

  // The loaders keep a pointer to this object, so it has to stay in place and outlive every worker
  // that runs them.
  Loaders Make() {
    return {
        [this](Toolkit&, Catalogue& catalogue) {
          std::lock_guard lock(mutex);
          threads.push_back(std::this_thread::get_id());
          catalogues.push_back(&catalogue);
          // Taken on the worker at the moment the loader runs, so it tells how full the catalogue
          // was then and not when the test looks.
          catalogue_sizes_at_start.push_back(catalogue.Size());
        },
        [this](Toolkit&, Catalogue&, int index) {
          std::lock_guard lock(mutex);
          preview_indexes.push_back(index);
        },
    };
  }
};

CatalogueEntry Entry(const char* name, const char* url) {
  CatalogueEntry entry;
  entry.name = Cp936(name);
  entry.url = url;
  return entry;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // A derived test may pass other frame metrics; the screen stays 1280 x 1024.
  explicit MainWindowTest(FrameMetrics frame = {23, 4, 4}) : toolkit_(frame, {.width = 1280, .height = 1024}) {}

  // Returns without waiting for the catalogue worker. The fake loader only reads the catalogue's
  // size, so a test may fill the catalogue straight away; a test that looks at what the loader
  // recorded calls WaitForThreads first.
  void Start() { StartProgram(toolkit_, state_, fakes_.Make()); }

  // Makes the list and the catalogue hold `count` entries in step, as the
  // catalogue loader does.
  void FillCatalogue(int count) {
    // Both sides are emptied before either is filled, so list item i and catalogue entry i stay
    // the same product. A count of 0 leaves both empty, and the list then has no current item
    // (-1).
    toolkit_.ListClear(kList);
    state_.catalogue.Clear();
    for (int i = 0; i < count; ++i) {
      const std::string url = "http://127.0.0.1/file" + std::to_string(i) + ".zip";
      state_.catalogue.Append(Entry("产品", url.c_str()));
      toolkit_.ListAddItem(kList, Cp936("产品"), i);
    }
  }

  // Workers use the fakes and the state: the toolkit goes first, joining them.
  FakeLoaders fakes_;
  ProcessState state_;
  HeadlessToolkit toolkit_;
};

TEST_F(MainWindowTest, DesignHasTheWindowsFrameAndCaption) {
  ProcessState state;
  // The design is only read and no event is raised, so a local state and empty loaders are enough.
  const WindowDesign design = MainWindowDesign(toolkit_, state, {});
  EXPECT_EQ(design.name, "MainWindow");
  EXPECT_EQ(design.caption, Cp936("竹岚软件"));
  EXPECT_EQ(design.width, 518);
  EXPECT_EQ(design.height, 396);
  EXPECT_TRUE(design.framed);
  EXPECT_FALSE(design.resizable);
  EXPECT_TRUE(design.minimize_button);
  EXPECT_FALSE(design.maximize_button);
  EXPECT_TRUE(design.in_taskbar);
  EXPECT_TRUE(design.esc_closes);
}

TEST_F(MainWindowTest, DesignHasEveryControlInOrder) {
  ProcessState state;
  const WindowDesign design = MainWindowDesign(toolkit_, state, {});
  // One row for each control, in the order of the design. The comparison goes by position, so a
  // control added in the middle shifts the rows after it, and also the fixed indexes 2, 3, 5 and 6
  // used further down.
  struct Expected {
    const char* name;
    ControlKind kind;
    int left, top, width, height;
    bool visible, disabled;
  };
  const Expected expected[] = {
      {"外形框1", ControlKind::kShapeBox, 420, 8, 88, 344, true, false},
      {"互联网浏览器1", ControlKind::kWebBrowser, 136, 160, 200, 128, false, false},
      {"按钮2", ControlKind::kButton, 325, 7, 88, 28, true, true},
      {"组合框2", ControlKind::kDropDownList, 8, 8, 312, 27, true, false},
      {"进度条1", ControlKind::kProgressBar, 8, 341, 408, 8, true, false},
      {"时钟1", ControlKind::kTimer, 0, 0, 0, 0, true, false},
      {"图片框1", ControlKind::kPictureBox, 8, 37, 408, 304, true, false},
  };
  ASSERT_EQ(design.controls.size(), std::size(expected));
  for (std::size_t i = 0; i < design.controls.size(); ++i) {
    const ControlDesign& c = design.controls[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_TRUE(c.parent.empty());
    // A timer has no place on the window; the zeros in its row are only fillers and are not
    // compared.
    if (e.kind != ControlKind::kTimer) {
      EXPECT_EQ((std::vector<int>{c.left, c.top, c.width, c.height}),
                (std::vector<int>{e.left, e.top, e.width, e.height}));
    }
    EXPECT_EQ(c.visible, e.visible);
    EXPECT_EQ(c.disabled, e.disabled);
  }
  const ControlDesign& button = design.controls[2];
  EXPECT_EQ(button.text, Cp936("打开下载"));
  EXPECT_EQ(button.font.pixel_height, 16);
  EXPECT_TRUE(button.font.bold);
  const ControlDesign& list = design.controls[3];
  // The wording of the title is left open: there must be one item that converts to some text and
  // starts with a byte outside ASCII.
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_GT(Utf16FromCp936(list.items[0]).size(), 0u);
  EXPECT_GE(static_cast<unsigned char>(list.items[0][0]), 0x80u);  // a Chinese title
  EXPECT_EQ(list.current_item, 0);
  EXPECT_EQ(list.font.pixel_height, 19);
  EXPECT_FALSE(list.font.bold);
  // The hover tests below step the timers by this same 100 ms to get one tick.
  EXPECT_EQ(design.controls[5].interval_ms, 100);
  EXPECT_TRUE(design.controls[6].sunken_edge);
  EXPECT_EQ(design.controls[6].fit, PictureFit::kStretch);
}

// Compares the bindings as an ordered list, so a missing, an extra or a moved binding fails alike.
// An empty control name stands for the window itself.
TEST_F(MainWindowTest, DesignHandlesExactlyTheEventsOfTheWindow) {
  ProcessState state;
  const WindowDesign design = MainWindowDesign(toolkit_, state, {});
  std::vector<std::pair<std::string, Event>> bound;
  for (const EventBinding& binding : design.events) {
    // A binding without a function would still match by name and event, so the handler is checked
    // on its own.
    EXPECT_TRUE(binding.handler) << binding.control;
    bound.emplace_back(binding.control, binding.event);
  }
  const std::vector<std::pair<std::string, Event>> expected = {
      {"", Event::kCreated},           {"", Event::kCanBeClosed},
      {"", Event::kMouseMoved},        {"组合框2", Event::kListItemSelected},
      {"组合框2", Event::kListClosed}, {"按钮2", Event::kClicked},
      {"图片框1", Event::kMouseMoved}, {"时钟1", Event::kTimer},
  };
  EXPECT_EQ(bound, expected);
}

// The created event's sizing for several platforms' frame metrics: the client
// area comes out at 424 x 349 wherever the metrics match the real frame.
class CreatedSizingTest : public ::testing::TestWithParam<FrameMetrics> {};

// The width 424 is the picture box's left 8 and width 408 plus another 8; the height 349 is the
// lower edge of the progress bar, 341 + 8. With metrics of zero the window is exactly 424 x 349,
// and otherwise the frame and the caption are added around that.
TEST_P(CreatedSizingTest, SizesTheWindowAroundThePictureBox) {
  const FrameMetrics frame = GetParam();
  HeadlessToolkit toolkit(frame, {.width = 1280, .height = 1024});
  ProcessState state;
  StartProgram(toolkit, state, {});
  EXPECT_EQ(toolkit.GetInt(kMain, Property::kHeight), frame.caption_height + 2 * frame.frame_height + 349);
  EXPECT_EQ(toolkit.GetInt(kMain, Property::kWidth), 2 * frame.frame_width + 424);
  EXPECT_EQ(toolkit.ClientSize(kWindow).width, 424);
  EXPECT_EQ(toolkit.ClientSize(kWindow).height, 349);
  // Centred at the design size; only the size changes afterwards.
  EXPECT_EQ(toolkit.GetInt(kMain, Property::kLeft), (1280 - 518) / 2);
  // The expected place is 381, 314. Centring again after the resize would give another one:
  // without a frame, (1280 - 424) / 2 is 428.
  EXPECT_EQ(toolkit.GetInt(kMain, Property::kTop), (1024 - 396) / 2);
  // Nothing else is moved or resized.
  EXPECT_EQ(toolkit.GetInt(main_window::Control(kShapeBox), Property::kLeft), 420);
  // The box still spans 420 to 508, of which a client area 424 wide would show 4 pixels.
  EXPECT_EQ(toolkit.GetInt(main_window::Control(kShapeBox), Property::kWidth), 88);
  EXPECT_EQ(toolkit.GetInt(kPicture, Property::kWidth), 408);
  // The cut-off column shows nothing: the shape box, which would leave a line
  // of 4 pixels in it, is hidden.
  EXPECT_EQ(toolkit.GetInt(main_window::Control(kShapeBox), Property::kVisible), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, CreatedSizingTest,
                         ::testing::Values(FrameMetrics{0, 0, 0}, FrameMetrics{23, 4, 4}, FrameMetrics{37, 8, 6}));

TEST_F(MainWindowTest, CreatedSetsTheCaptionAndRecordsThePictureBoxHandle) {
  Start();
  EXPECT_EQ(toolkit_.GetText(kMain, Property::kCaption), Cp936("竹岚软件预览与下载工具"));
  // Checked before the comparison, since two handles of 0 would also be equal.
  EXPECT_NE(state_.hover.main_box_handle, 0u);
  EXPECT_EQ(state_.hover.main_box_handle, toolkit_.HandleOf(kPicture));
  // And names the controls for a screen reader.
  EXPECT_EQ(toolkit_.AccessibleNameOf(main_window::Control(main_window::kProductList)), Cp936("软件列表"));
  EXPECT_EQ(toolkit_.AccessibleNameOf(main_window::Control(main_window::kDownloadButton)), Cp936("打开下载"));
  EXPECT_EQ(toolkit_.AccessibleNameOf(kPicture), Cp936("软件预览图"));
}

// The loader must get the process's own catalogue, not a copy, because the window's handlers look
// entries up there. The address is compared for that reason.
TEST_F(MainWindowTest, CreatedStartsTheCatalogueLoaderOnceOnAWorkerOverTheEmptyCatalogue) {
  Start();
  toolkit_.WaitForThreads();
  EXPECT_EQ(toolkit_.StartedThreadCount(), 1);
  std::lock_guard lock(fakes_.mutex);
  ASSERT_EQ(fakes_.threads.size(), 1u);
  // On the window's own thread a slow request would freeze the window.
  EXPECT_NE(fakes_.threads[0], std::this_thread::get_id());
  EXPECT_EQ(fakes_.catalogues[0], &state_.catalogue);
  EXPECT_EQ(fakes_.catalogue_sizes_at_start[0], 0);
  EXPECT_TRUE(fakes_.preview_indexes.empty());
}

// The fake loader adds nothing, so what shows here is the design's own item and states, whether or
// not the worker has finished.
TEST_F(MainWindowTest, WindowStartsWithTheDesignStates) {
  Start();
  EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
  EXPECT_EQ(toolkit_.GetInt(kBrowserControl, Property::kVisible), 0);
  EXPECT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), 0);
  ASSERT_EQ(toolkit_.ListItems(kList).size(), 1u);
  EXPECT_FALSE(toolkit_.IsLoaded(WindowRef(preview_window::kWindow)));  // loaded on first use
  EXPECT_EQ(state_.catalogue.Size(), 0);
}

TEST_F(MainWindowTest, OnlyTheUsersChoiceStartsAPreviewLoader) {
  Start();
  toolkit_.WaitForThreads();
  // The catalogue worker is already in this count, so the later checks see only what the choices
  // add.
  const int after_start = toolkit_.StartedThreadCount();
  FillCatalogue(3);
  // Setting the current item from code must not count as a choice; otherwise each catalogue that
  // arrives would start an extra preview worker through this event.
  toolkit_.SetInt(kList, Property::kCurrentItem, 2);  // as the loader selects item 0
  toolkit_.WaitForThreads();
  EXPECT_EQ(toolkit_.StartedThreadCount(), after_start);

  toolkit_.ChooseListItem(kList, 2);
  toolkit_.ChooseListItem(kList, 2);  // the same item twice: two workers
  toolkit_.ChooseListItem(kList, 1);
  toolkit_.WaitForThreads();
  EXPECT_EQ(toolkit_.StartedThreadCount(), after_start + 3);
  std::lock_guard lock(fakes_.mutex);
  std::vector<int> indexes = fakes_.preview_indexes;
  // The three workers may record in any order, so only the set of indexes is compared, with 2
  // appearing twice.
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{1, 2, 2}));
}

// The index goes to the loader even though the catalogue has no entry 0 yet; coping with that is
// left to the loader. The button stays disabled, as it does for the first item at any time.
TEST_F(MainWindowTest, ChoosingTheDesignItemBeforeTheCatalogueLoadsItsPreview) {
  Start();
  toolkit_.ChooseListItem(kList, 0);
  toolkit_.WaitForThreads();
  std::lock_guard lock(fakes_.mutex);
  EXPECT_EQ(fakes_.preview_indexes, std::vector<int>{0});
  EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), 1);
}

// The button is disabled exactly when the current item is 0. The cases go enabled, disabled,
// enabled, enabled, disabled, so the handler has to set both states and cannot pass by leaving the
// button alone.
TEST_F(MainWindowTest, ClosingTheListSetsTheButtonFromTheCurrentItem) {
  Start();
  struct Case {
    int items;
    int current;
    int disabled;
  };
  // -1 (an empty list) enables it like any item but the first.
  const Case cases[] = {{3, 2, 0}, {3, 0, 1}, {3, 1, 0}, {0, -1, 0}, {1, 0, 1}};
  for (const Case& c : cases) {
    FillCatalogue(c.items);
    toolkit_.SetInt(kList, Property::kCurrentItem, c.current);
    // Makes sure the list really took the value, above all -1 on an empty list, before the handler
    // is judged by it.
    ASSERT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), c.current);
    EXPECT_TRUE(toolkit_.Raise(kList, Event::kListClosed));
    EXPECT_EQ(toolkit_.GetInt(kButton, Property::kDisabled), c.disabled) << c.current;
  }
}

// Entries 2 to 4 are in the catalogue with an address that must not be opened, and item 5 is in
// the list only, so its lookup finds nothing. The event is raised directly because setting the
// current item does not enable the button, and a real click on a disabled button is refused.
TEST_F(MainWindowTest, ClickNavigatesTheHiddenBrowserOnlyForAnEntryOfTheCatalogue) {
  Start();
  FillCatalogue(2);
  state_.catalogue.Append(Entry("无地址", ""));
  toolkit_.ListAddItem(kList, Cp936("无地址"), 2);
  state_.catalogue.Append(Entry("本地文件", "file:///etc/passwd"));
  toolkit_.ListAddItem(kList, Cp936("本地文件"), 3);
  state_.catalogue.Append(Entry("脚本", "javascript:alert(1)"));
  toolkit_.ListAddItem(kList, Cp936("脚本"), 4);
  toolkit_.ListAddItem(kList, Cp936("多出的项"), 5);  // listed, but not in the catalogue
  struct Case {
    int current;
    std::optional<Text> address;
  };
  const Case cases[] = {
      {1, Text("http://127.0.0.1/file1.zip")},
      {0, Text("http://127.0.0.1/file0.zip")},
      // Only web addresses reach the browser.
      {2, std::nullopt},
      {3, std::nullopt},
      {4, std::nullopt},
      {5, std::nullopt},
  };
  for (const Case& c : cases) {
    toolkit_.SetInt(kList, Property::kCurrentItem, c.current);
    // Each case is judged by how many navigations it adds, since the toolkit keeps them all.
    const std::size_t before = toolkit_.Navigations().size();
    EXPECT_TRUE(toolkit_.Raise(kButton, Event::kClicked));
    const std::vector<Navigation> after = toolkit_.Navigations();
    if (c.address) {
      ASSERT_EQ(after.size(), before + 1) << c.current;
      EXPECT_EQ(after.back().browser, kBrowserControl);
      EXPECT_EQ(after.back().address, *c.address);
    } else {
      EXPECT_EQ(after.size(), before) << c.current;
    }
  }
  toolkit_.ListClear(kList);  // no current item: -1
  toolkit_.Raise(kButton, Event::kClicked);
  // The two are those of entries 1 and 0; the click without a current item added none.
  EXPECT_EQ(toolkit_.Navigations().size(), 2u);
  EXPECT_EQ(toolkit_.GetInt(kBrowserControl, Property::kVisible), 0);  // stays hidden
}

// The disabled button stops the user, but the handler must hold by itself too: the raised event
// reaches it with item 0 current and no entry behind it.
TEST_F(MainWindowTest, ClickBeforeTheCatalogueArrivesDoesNothing) {
  Start();
  EXPECT_FALSE(toolkit_.Click(kButton));     // disabled: the user cannot click it
  toolkit_.Raise(kButton, Event::kClicked);  // the design-time item, an empty catalogue
  EXPECT_TRUE(toolkit_.Navigations().empty());
}

// Takes the user's whole path, unlike the tests that raise events: the choice closes the list,
// closing it enables the button for item 2, and only then does the click go through.
TEST_F(MainWindowTest, ChoosingAnEntryAndClickingDownloadsIt) {
  Start();
  FillCatalogue(3);
  toolkit_.ChooseListItem(kList, 2);  // the list closes on it: the button is enabled
  EXPECT_TRUE(toolkit_.Click(kButton));
  ASSERT_EQ(toolkit_.Navigations().size(), 1u);
  EXPECT_EQ(toolkit_.Navigations()[0].address, "http://127.0.0.1/file2.zip");
}

// Esc and the close button both end the program with 0 after the clean-up.
class ExitTest : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

// The state is filled first so that there is something to release. The clean-up must run once on
// either way out; the parameter is true for Esc and false for the close button.
TEST_P(ExitTest, EndsWithZeroAfterReleasingTheState) {
  Start();
  FillCatalogue(2);
  state_.hover.preview_picture = Bytes{1, 2, 3};
  if (GetParam()) {
    toolkit_.PressKey(kWindow, kKeyEscape);
  } else {
    toolkit_.CloseWindow(kWindow);
  }
  EXPECT_EQ(toolkit_.ExitCode(), 0);
  EXPECT_EQ(toolkit_.CleanupRunCount(), 1);
  EXPECT_TRUE(state_.hover.preview_picture.empty());
  EXPECT_EQ(state_.catalogue.Size(), 0);
  // The process ends instead of closing the window the ordinary way.
  EXPECT_TRUE(toolkit_.IsLoaded(kMain));
}

// Names the two runs after the way out instead of by number.
INSTANTIATE_TEST_SUITE_P(EscAndCloseButton, ExitTest, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "Esc" : "CloseButton"; });

TEST_F(MainWindowTest, ExitAfterAFailedCatalogueCleansUpAnEmptyCatalogue) {
  Start();
  toolkit_.WaitForThreads();  // the fake loader leaves the catalogue empty
  toolkit_.CloseWindow(kWindow);
  EXPECT_EQ(toolkit_.ExitCode(), 0);
  EXPECT_EQ(toolkit_.CleanupRunCount(), 1);
  EXPECT_EQ(state_.catalogue.Size(), 0);
}

TEST_F(MainWindowTest, ExitWhileTheCatalogueRequestIsInProgressDoesNotWaitForIt) {
  std::promise<void> network_answers;
  // A shared future, because the loader is stored in a copyable function object and a plain future
  // cannot be copied.
  std::shared_future<void> answer = network_answers.get_future().share();
  std::atomic<bool> loader_finished{false};
  Loaders loaders;
  loaders.load_catalogue = [answer, &loader_finished](Toolkit&, Catalogue& catalogue) {
    answer.wait();  // a request that has not come back
    catalogue.Append(Entry("迟到", "http://127.0.0.1/late.zip"));
    loader_finished = true;
  };
  StartProgram(toolkit_, state_, loaders);
  toolkit_.PressKey(kWindow, kKeyEscape);
  EXPECT_EQ(toolkit_.ExitCode(), 0);
  // Cannot fail by chance: the loader is held until the promise is set on the next line.
  EXPECT_FALSE(loader_finished);
  // Must come before WaitForThreads, which would otherwise wait forever for the held loader.
  // Joining here also ends the worker's use of the local variables before they go out of scope.
  network_answers.set_value();
  toolkit_.WaitForThreads();
  EXPECT_TRUE(loader_finished);
}

// Fixes the order with two promises: the worker takes entry 1, the window closes and empties the
// catalogue, and only then does the worker read the entry. The shared pointer alone keeps the
// entry alive at that point, so handing out plain pointers or references would break this.
TEST_F(MainWindowTest, ExitNeverFreesAnEntryAWorkerStillUses) {
  Start();
  FillCatalogue(2);
  std::promise<void> holding;
  std::promise<void> go_on;
  std::shared_future<void> go = go_on.get_future().share();
  Text read_after_exit;
  toolkit_.StartThread([&, go] {
    std::shared_ptr<const CatalogueEntry> entry = state_.catalogue.At(1);
    holding.set_value();
    go.wait();
    read_after_exit = entry->url;  // the sanitizer sees any use after free here
  });
  // Without this wait the window could close first, and the worker would find no entry to hold.
  holding.get_future().wait();
  toolkit_.CloseWindow(kWindow);
  EXPECT_EQ(state_.catalogue.Size(), 0);
  go_on.set_value();
  // The join also makes it sound to read the text the worker wrote.
  toolkit_.WaitForThreads();
  EXPECT_EQ(read_after_exit, "http://127.0.0.1/file1.zip");
}

TEST_F(MainWindowTest, ExitWhileThePreviewIsShownDoesNotCloseItFirst) {
  Start();
  FillCatalogue(2);
  toolkit_.SetBytes(kPicture, Property::kPicture, Bytes{0x47, 0x49, 0x46});
  toolkit_.ChooseListItem(kList, 1);
  // Moving over the picture box only loads the preview window; it becomes visible on the timer's
  // next tick, hence the step below.
  toolkit_.MovePointer(toolkit_.ScreenPointOf(kPicture, {50, 50}));
  ASSERT_TRUE(toolkit_.IsLoaded(WindowRef(preview_window::kWindow)));
  toolkit_.StepTimers(milliseconds(100));
  ASSERT_EQ(toolkit_.GetInt(WindowRef(preview_window::kWindow), Property::kVisible), 1);
  toolkit_.PressKey(kWindow, kKeyEscape);
  EXPECT_EQ(toolkit_.ExitCode(), 0);
  EXPECT_TRUE(toolkit_.IsLoaded(WindowRef(preview_window::kWindow)));
}

// Follows one hover from start to end: the move loads the preview with its corner at the pointer,
// one tick shows it, and a tick with the pointer elsewhere hides it. The window stays loaded while
// hidden.
TEST_F(MainWindowTest, PictureBoxAndTimerDriveTheHoverPreview) {
  Start();
  FillCatalogue(2);
  toolkit_.SetBytes(kPicture, Property::kPicture, Bytes{0x47, 0x49, 0x46});
  toolkit_.ChooseListItem(kList, 1);
  const Point over_picture = toolkit_.ScreenPointOf(kPicture, {30, 40});
  toolkit_.MovePointer(over_picture);
  const ControlRef preview = WindowRef(preview_window::kWindow);
  ASSERT_TRUE(toolkit_.IsLoaded(preview));
  EXPECT_EQ(toolkit_.GetInt(preview, Property::kLeft), over_picture.x);
  EXPECT_EQ(toolkit_.GetInt(preview, Property::kTop), over_picture.y);
  toolkit_.StepTimers(milliseconds(100));
  EXPECT_EQ(toolkit_.GetInt(preview, Property::kVisible), 1);
  toolkit_.PlacePointer({0, 0});  // the desktop
  toolkit_.StepTimers(milliseconds(100));
  EXPECT_EQ(toolkit_.GetInt(preview, Property::kVisible), 0);
}

// Returning 0 is not enough to tell the two endings apart, so the test also checks that no exit
// code was recorded, as Esc and the close button do.
TEST_F(MainWindowTest, RunProgramReturnsZeroWhenTheLoopEndsWithoutAnExit) {
  EXPECT_EQ(RunProgram(toolkit_, state_, fakes_.Make()), 0);
  EXPECT_FALSE(toolkit_.ExitCode().has_value());
}

TEST(CatalogueAddressTest, ComesFromTheBuild) { EXPECT_EQ(CatalogueAddress(), ZL_TEST_CATALOGUE_URL); }

// Workers rebuild the catalogue and the list while the user clicks and
// chooses; under the thread sanitizer this shows the sharing is sound.
TEST_F(MainWindowTest, ClicksAndChoicesRaceSafelyWithTheCatalogueLoader) {
  constexpr int kRounds = 40;
  constexpr int kEntries = 8;
  Loaders loaders;
  loaders.load_catalogue = [](Toolkit& toolkit, Catalogue& catalogue) {
    for (int round = 0; round < kRounds; ++round) {
      // The catalogue is emptied before the list, so for a moment the list offers items that have
      // no entry. The handlers and the preview loader must bear that.
      catalogue.Clear();
      toolkit.ListClear(kList);
      for (int i = 0; i < kEntries; ++i) {
        const std::string url = "http://127.0.0.1/file" + std::to_string(i) + ".zip";
        catalogue.Append(Entry("产品", url.c_str()));
        toolkit.ListAddItem(kList, Cp936("产品"), i);
      }
      toolkit.SetInt(kList, Property::kCurrentItem, 0);
    }
  };
  loaders.load_preview = [](Toolkit& toolkit, Catalogue& catalogue, int index) {
    // Empty when a rebuild has just removed the entry. Otherwise the shared pointer keeps it alive
    // while its address is read, even if the catalogue is cleared meanwhile.
    if (std::shared_ptr<const CatalogueEntry> entry = catalogue.At(index)) {
      toolkit.SetBytes(kPicture, Property::kPicture, BytesFromText(entry->url));
    }
  };
  StartProgram(toolkit_, state_, loaders);
  for (int i = 0; i < kRounds * 2; ++i) {
    toolkit_.ChooseListItem(kList, i % kEntries);
    toolkit_.Raise(kButton, Event::kClicked);
    toolkit_.StepTimers(milliseconds(100));
  }
  toolkit_.WaitForThreads();
  // A click may land at any point of a rebuild, so how many navigations there are is left open;
  // each one must still begin like an address from the catalogue.
  for (const Navigation& navigation : toolkit_.Navigations()) {
    EXPECT_EQ(navigation.address.rfind("http://127.0.0.1/file", 0), 0u) << navigation.address;
  }
  EXPECT_EQ(state_.catalogue.Size(), kEntries);
  // One catalogue worker and one preview worker for each of the 80 choices, 81 in all, whether or
  // not the chosen entry existed at that moment.
  EXPECT_EQ(toolkit_.StartedThreadCount(), 1 + kRounds * 2);
}

}  // namespace
}  // namespace zl

// The frameless, always-on-top preview window on a real display, driven by
// the hover handlers: where it appears, its size, what the pointer test
// answers over it and over the desktop, and that it hides when the pointer
// leaves both pictures.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// The handles the program reported under the pointer, in order.
std::vector<unsigned long> HandlesUnderPointer(const std::string& output) {
  std::vector<unsigned long> handles;
  std::istringstream lines(output);
  std::string word;
  while (lines >> word) {
    if (word == "under") {
      unsigned long handle = 0;
      lines >> handle;
      handles.push_back(handle);
    }
  }
  return handles;
}

class HoverTest : public ::testing::Test {
 protected:
  HoverTest() : x_(true), output_(x_.Scratch("output.txt")) {}

  void Start(bool keep_preview) {
    std::string picture = x_.Scratch("wide.png");
    ASSERT_EQ(std::system(("/usr/bin/convert -size 300x200 xc:yellow " + picture).c_str()), 0);
    program_ = StartedProcess(x_.Spawn(
        {ZL_E2E_DEMO_PROGRAM, "--picture", picture, "--hover", "1", "--keep-preview", keep_preview ? "1" : "0"},
        output_));
    main_ = x_.FindWindow("竹岚软件预览与下载工具", 10s);
    ASSERT_FALSE(main_.empty());
    ASSERT_TRUE(WaitForText(output_, "picture kept", 5s));
    std::istringstream loaded(ReadFile(output_).substr(ReadFile(output_).find("loaded")));
    std::string word;
    loaded >> word >> main_box_;
    client_ = x_.ClientGeometry(main_);
  }

  // The program's visible windows other than the main window.
  std::vector<Geometry> OtherWindows() const {
    std::vector<Geometry> found;
    std::istringstream ids(x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid())));
    std::string id;
    while (ids >> id) {
      if (id != main_) found.push_back(x_.ClientGeometry(id));
    }
    return found;
  }

  std::optional<Geometry> WaitForPreview(std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      std::vector<Geometry> others = OtherWindows();
      if (others.size() == 1) return others[0];
      std::this_thread::sleep_for(30ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  void MovePointer(int x, int y) const { x_.Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)); }

  // One jump from the desktop to (x, y): once shown, the preview lies under the
  // pointer and further moves stay inside it.
  std::optional<Geometry> JumpOntoThePicture(int x, int y) const {
    MovePointer(3, 3);
    std::this_thread::sleep_for(200ms);
    MovePointer(x, y);
    return WaitForPreview(2s);
  }

  XSession x_;
  std::string output_;
  StartedProcess program_;
  std::string main_;
  unsigned long main_box_ = 0;
  Geometry client_;
};

TEST_F(HoverTest, PreviewAppearsAtThePointerAtNaturalSizeAboveOtherWindowsAndHidesOffThePictures) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  int px = client_.x + 100, py = client_.y + 100;
  std::optional<Geometry> preview = JumpOntoThePicture(px, py);
  ASSERT_TRUE(preview.has_value()) << "no preview window";
  EXPECT_EQ(preview->x, px);
  EXPECT_EQ(preview->y, py);
  EXPECT_EQ(preview->width, 300);
  EXPECT_EQ(preview->height, 200);
  std::string ids = x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()));
  std::string state, preview_id;
  std::istringstream each(ids);
  for (std::string id; each >> id;) {
    if (id != main_) preview_id = id;
  }
  state = x_.Shell("xprop -id " + preview_id + " _NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  // Showing the hidden window activated it.
  std::string active;
  for (int i = 0; i < 40 && active != preview_id + "\n"; ++i) {
    active = x_.Shell("xdotool getactivewindow");
    if (active != preview_id + "\n") std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(active, preview_id + "\n");

  // Over the desktop the preview hides on the next timer tick.
  MovePointer(3, 3);
  bool hidden = false;
  for (int i = 0; i < 40 && !hidden; ++i) {
    hidden = OtherWindows().empty();
    if (!hidden) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(hidden) << "the preview stayed over the desktop";
}

// At twice the scale, as on a high-density screen, every size and position is
// counted in scaled pixels: the windows take twice the screen pixels, and the
// preview still opens at the pointer.
TEST_F(HoverTest, AtDoubleScaleThePreviewOpensAtThePointerAtTwiceItsSize) {
  setenv("GDK_SCALE", "2", 1);
  Start(false);
  unsetenv("GDK_SCALE");
  if (HasFatalFailure()) return;
  EXPECT_EQ(client_.width, 2 * 424);
  EXPECT_EQ(client_.height, 2 * 349);
  // A scaled pixel is two screen pixels: the pointer goes to one's corner.
  const int px = (client_.x + 200) & ~1, py = (client_.y + 200) & ~1;
  std::optional<Geometry> preview = JumpOntoThePicture(px, py);
  ASSERT_TRUE(preview.has_value()) << "no preview window";
  EXPECT_EQ(preview->x, px);
  EXPECT_EQ(preview->y, py);
  EXPECT_EQ(preview->width, 600);
  EXPECT_EQ(preview->height, 400);
}

TEST_F(HoverTest, PointerTestNamesThePictureBoxesAndEachTransparentLabelAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  int px = client_.x + 100, py = client_.y + 100;
  ASSERT_TRUE(JumpOntoThePicture(px, py).has_value());
  auto under_at = [&](int x, int y) {
    MovePointer(x, y);
    std::this_thread::sleep_for(400ms);
    std::vector<unsigned long> seen = HandlesUnderPointer(ReadFile(output_));
    return seen.empty() ? ~0ul : seen.back();
  };
  unsigned long preview_box = under_at(px + 60, py + 150);
  // "点此可关闭" in the preview's top-right corner (160 x 24), and the red
  // label inside the picture box at (152, 56), 160 x 40: windows of their own.
  unsigned long close_label = under_at(px + 300 - 60, py + 12);
  unsigned long notice_label = under_at(px + 200, py + 70);
  unsigned long desktop = under_at(3, 3);
  EXPECT_EQ(desktop, 0u);
  std::set<unsigned long> distinct = {preview_box, close_label, notice_label, main_box_, 0};
  EXPECT_EQ(distinct.size(), 5u) << preview_box << " " << close_label << " " << notice_label;
}

TEST(PointerTest, AnotherProgramsWindowOverOursGivesZero) {
  XSession x(true);
  std::string dir = x.Scratch("");
  const StartedProcess first(x.Spawn({ZL_E2E_DEMO_PROGRAM}, dir + "zl-e2e-first.txt"));
  std::string window = x.FindWindow("竹岚软件预览与下载工具", 10s);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(dir + "zl-e2e-first.txt", "loaded", 5s));
  Geometry client = x.ClientGeometry(window);
  std::istringstream loaded(
      ReadFile(dir + "zl-e2e-first.txt").substr(ReadFile(dir + "zl-e2e-first.txt").find("loaded")));
  std::string word;
  unsigned long box = 0;
  loaded >> word >> box;
  x.Shell("xdotool mousemove " + std::to_string(client.x + 200) + " " + std::to_string(client.y + 200));
  ASSERT_TRUE(WaitForText(dir + "zl-e2e-first.txt", "under " + std::to_string(box), 2s));

  // A second program's window opens at the same place, over the first.
  const StartedProcess second(x.Spawn({ZL_E2E_DEMO_PROGRAM}, dir + "zl-e2e-second.txt"));
  ASSERT_TRUE(WaitForText(dir + "zl-e2e-second.txt", "loaded", 10s));
  std::this_thread::sleep_for(500ms);
  std::vector<unsigned long> seen = HandlesUnderPointer(ReadFile(dir + "zl-e2e-first.txt"));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 0u) << "the first program still sees its own picture box";
}

}  // namespace
}  // namespace zl::e2e

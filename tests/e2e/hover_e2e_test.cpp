// The hover preview on a real display with openbox: the real program, its
// catalogue served from 127.0.0.1, the pointer moved with xdotool, and the
// preview window read back with xwininfo, xprop and screenshots. What only the
// demo program can show, the pointer test's answers, runs on toolkit_demo.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// The second entry's picture; resting at kRestX, kRestY its preview reaches
// past MainWindow, where nothing else is magenta.
constexpr int kPictureWidth = 300;
constexpr int kPictureHeight = 200;

// The fourth entry's picture, larger than the screen.
constexpr int kLargeWidth = 2000;
constexpr int kLargeHeight = 1400;

bool IsMagenta(Rgb p) { return p.red > 220 && p.green < 40 && p.blue > 220; }

class HoverPreviewE2e : public ::testing::Test {
 protected:
  HoverPreviewE2e() : HoverPreviewE2e(Monitors::kOne) {}
  explicit HoverPreviewE2e(Monitors monitors) : x_(true, monitors), dir_(x_.Scratch("site/")) {}

  void SetUp() override {
    // The program's catalogue address is fixed when it is built.
    std::smatch address;
    const std::string url = ZL_E2E_CATALOGUE_URL;
    if (!std::regex_match(url, address, std::regex(R"(http://127\.0\.0\.1:(\d+)(/.*)/[^/]+)"))) {
      GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << url;
    }
    const std::string port = address[1];
    const std::string folder = address[2];
    std::filesystem::create_directories(dir_ + folder);
    const std::string base = "http://127.0.0.1:" + port + folder + "/";
    std::ofstream(dir_ + url.substr(url.find(folder)))
        << R"({"data":{"group":[)"
        << R"({"name":"第一款","url":"","img":")" << base << R"(first.png","desc":""},)"
        << R"({"name":"第二款","url":"","img":")" << base << R"(second.png","desc":""},)"
        << R"({"name":"第三款","url":"","img":")" << base << R"(third.bmp","desc":""},)"
        << R"({"name":"第四款","url":"","img":")" << base << R"(large.png","desc":""}]}})";
    x_.Shell("convert -size 200x150 xc:'#00c000' " + dir_ + folder + "/first.png");
    x_.Shell("convert -size " + std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight) +
             " xc:'#ff00ff' " + dir_ + folder + "/second.png");
    // Larger than the 1024 x 768 screen both ways.
    x_.Shell("convert -size " + std::to_string(kLargeWidth) + "x" + std::to_string(kLargeHeight) + " xc:'#ff00ff' " +
             dir_ + folder + "/large.png");
    // A header claiming 3,000,000 x 2,000,000 pixels: nothing the box can show.
    std::filesystem::copy_file(std::string(ZL_PICTURE_FIXTURES) + "/huge_claim.bmp", dir_ + folder + "/third.bmp");

    // Its request log and any error go to the file, not to the test's output.
    server_ = StartedProcess(x_.Spawn(
        {"sh", "-c", "exec python3 -u -m http.server " + port + " --bind 127.0.0.1 --directory '" + dir_ + "' 2>&1"},
        x_.Scratch("server.txt")));
    ASSERT_TRUE(WaitForText(x_.Scratch("server.txt"), "Serving HTTP", 5s))
        << "cannot serve on port " << port << ": " << ReadFile(x_.Scratch("server.txt"));

    if (scale_ != 1) setenv("GDK_SCALE", std::to_string(scale_).c_str(), 1);
    program_ = StartedProcess(x_.Spawn({ZL_E2E_MAIN_PROGRAM}, x_.Scratch("program.txt")));
    unsetenv("GDK_SCALE");
    main_ = x_.FindWindow(kCaption, 10s);
    ASSERT_FALSE(main_.empty()) << "no main window";
    client_ = x_.ClientGeometry(main_);

    // Wait for the catalogue (the first entry's picture), then choose the second
    // entry with the wheel on the list and wait for its picture.
    auto showing = [&](auto is_colour) {
      return Eventually([&] { return is_colour(x_.Capture().At(client_.x + 212 * scale_, client_.y + 189 * scale_)); },
                        10s);
    };
    ASSERT_TRUE(showing([](Rgb p) { return p.green > 150 && p.red < 40; })) << "no catalogue";
    ChooseNext();
    ASSERT_TRUE(showing(IsMagenta)) << "the second entry's picture never showed";
  }

  // The wheel on the list: the next entry.
  void ChooseNext() {
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + 150 * scale_) + " " +
             std::to_string(client_.y + 21 * scale_) + " click 5");
  }

  void Pointer(int x, int y) { x_.Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)); }

  // The program's visible windows other than MainWindow.
  std::vector<std::string> OtherWindows() {
    std::istringstream ids(
        x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) {
      if (id != main_) found.push_back(id);
    }
    return found;
  }

  // The visible window of the program without a caption: the preview.
  std::string Preview() {
    std::istringstream ids(
        x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
    for (std::string id; ids >> id;) {
      if (x_.Shell("xdotool getwindowname " + id + " 2>/dev/null") == "\n") return id;
    }
    return {};
  }

  // Rests the pointer on MainWindow's picture at (x, y) on the screen until the
  // preview is shown there.
  Geometry RestOnPicture(int x, int y) {
    // Brought up by moves just below right of the resting place (until the
    // catalogue is in, moves bring up nothing), then moved there: the preview
    // lies below right of the pointer, so the last move still lands on the
    // picture. A move that comes while the preview window is being made is
    // passed over. Steps are whole scaled pixels.
    int step = 0;
    EXPECT_TRUE(Eventually(
        [&] {
          Pointer(x + (2 + step++ % 2) * scale_, y + 2 * scale_);
          return !Preview().empty();
        },
        3s))
        << "the preview never showed";
    Pointer(x, y);
    Geometry shown;
    Eventually(
        [&] {
          const std::string preview = Preview();
          if (!preview.empty()) shown = x_.ClientGeometry(preview);
          return shown.x == x && shown.y == y;
        },
        2s);
    return shown;
  }
  Geometry RestOnPicture() { return RestOnPicture(client_.x + kRestX, client_.y + kRestY); }

  // Moves MainWindow until its client area's top-left corner lies at (x, y).
  bool MoveMainTo(int x, int y) {
    int to_x = x, to_y = y;
    for (int attempt = 0; attempt < 4; ++attempt) {
      x_.Shell("xdotool windowmove --sync " + main_ + " " + std::to_string(to_x) + " " + std::to_string(to_y));
      const Geometry now = x_.ClientGeometry(main_);
      if (now.x == x && now.y == y) return true;
      to_x += x - now.x;
      to_y += y - now.y;
    }
    return false;
  }

  XSession x_;
  std::string dir_;
  int scale_ = 1;  // GDK_SCALE of the program
  StartedProcess server_;
  StartedProcess program_;
  std::string main_;
  Geometry client_;
};

TEST_F(HoverPreviewE2e, LiesAtThePointerAtNaturalSizeAboveOtherWindowsAndHidesOffThePictures) {
  const Geometry preview = RestOnPicture();
  EXPECT_EQ(preview.x, client_.x + kRestX);
  EXPECT_EQ(preview.y, client_.y + kRestY);
  EXPECT_EQ(preview.width, kPictureWidth);
  EXPECT_EQ(preview.height, kPictureHeight);

  // Its bottom-right pixels lie past MainWindow: the picture at natural size.
  const Screenshot screen = x_.Capture();
  const int right = preview.x + kPictureWidth - 1;
  const int bottom = preview.y + kPictureHeight - 1;
  EXPECT_TRUE(IsMagenta(screen.At(right, bottom)));
  EXPECT_TRUE(IsMagenta(screen.At(preview.x, bottom)));
  EXPECT_FALSE(IsMagenta(screen.At(right + 1, bottom)));
  EXPECT_FALSE(IsMagenta(screen.At(right, bottom + 1)));

  const std::string id = Preview();
  ASSERT_FALSE(id.empty());
  // Not the window manager's: an override-redirect window, placed where the
  // program put it, in no task list or window cycle, above the others.
  EXPECT_NE(x_.Shell("xwininfo -id " + id).find("Override Redirect State: yes"), std::string::npos);
  const std::string listed = x_.Shell("xprop -root _NET_CLIENT_LIST");
  std::ostringstream hex;
  hex << "0x" << std::hex << std::stoul(id);
  EXPECT_EQ(listed.find(hex.str()), std::string::npos) << listed;
  // The main window keeps the window manager's activation; the preview has
  // the keyboard all the same (AKeyHidesIt).
  EXPECT_EQ(x_.Shell("xdotool getactivewindow"), main_ + "\n");

  // Straight from the picture to the desktop: hidden on the next timer tick,
  // and no other window of the program left showing.
  Pointer(3, 3);
  EXPECT_TRUE(Eventually([&] { return OtherWindows().empty(); }, 2s)) << "the preview stayed over the desktop";

  // Left by way of the preview's own part below MainWindow.
  RestOnPicture();
  Pointer(client_.x + kRestX, client_.y + 400);
  Pointer(2, 2);
  EXPECT_TRUE(Eventually([&] { return OtherWindows().empty(); }, 2s)) << "still shown";
}

// A preview larger than the screen opens at its top-left and covers it: the
// close label lies at the screen's top-right corner, where it can be seen and
// reached, the notice inside the screen too, and a click on the close label
// hides the preview.
TEST_F(HoverPreviewE2e, LargerThanTheScreenShowsItsWayOut) {
  ChooseNext();
  ASSERT_TRUE(Eventually([&] { return !IsMagenta(x_.Capture().At(client_.x + 212, client_.y + 189)); }, 10s));
  ChooseNext();
  ASSERT_TRUE(Eventually([&] { return IsMagenta(x_.Capture().At(client_.x + 212, client_.y + 189)); }, 10s))
      << "the fourth entry's picture never showed";
  const int px = client_.x + kRestX, py = client_.y + kRestY;
  ASSERT_TRUE(Eventually(
      [&] {
        Pointer(px + 1, py + 1);
        Pointer(px, py);
        return !Preview().empty();
      },
      5s))
      << "the preview never showed";
  const Geometry preview = x_.ClientGeometry(Preview());
  EXPECT_EQ(preview.x, 0);
  EXPECT_EQ(preview.y, 0);
  EXPECT_EQ(preview.width, kLargeWidth);
  const int screen_width = 1024;
  // The labels' black and red text, over the magenta picture, on the screen.
  const Screenshot shot =
      x_.CaptureWhen([&](const Screenshot& s) { return s.CountDark(screen_width - 160, 0, 160, 24, 80) > 20; }, 2s);
  x_.Shell("import -window root " + x_.Scratch("large.png") + " 2>/dev/null");
  if (const char* keep = std::getenv("ZL_HOVER_SCREENSHOTS")) {
    std::filesystem::copy_file(x_.Scratch("large.png"), std::string(keep) + "/larger-than-screen.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_GT(shot.CountDark(screen_width - 160, 0, 160, 24, 80), 20) << "no close label at the screen's top-right";
  int red = 0;
  for (int y = 56; y < 96; ++y) {
    for (int x = 152; x < 312; ++x) {
      const Rgb p = shot.At(x, y);
      red += p.red > 200 && p.green < 60 && p.blue < 60;
    }
  }
  EXPECT_GT(red, 20) << "no notice on the screen";

  // Pressed and released on the close label: the preview hides (it may hide
  // on the timer's next look already, as the pointer then rests on the label).
  x_.Shell("xdotool mousemove " + std::to_string(screen_width - 60) + " 12 click 1");
  EXPECT_TRUE(Eventually([&] { return Preview().empty(); }, 2s)) << "still shown";
  EXPECT_FALSE(x_.FindWindow(kCaption, 1s).empty());
}

// Two 1024 x 768 monitors side by side, each with a work area of its own: a
// panel along the left one's bottom (its area 0,0 1024 x 700) and one along
// the right one's top (1024,40 1024 x 728). Openbox publishes one work area
// for the whole screen only (_NET_WORKAREA); the per-monitor ones are set on
// the root here, as a desktop's panel would (XSession::PublishWorkAreas).
class HoverPreviewOnTwoMonitorsE2e : public HoverPreviewE2e {
 protected:
  HoverPreviewOnTwoMonitorsE2e()
      : HoverPreviewE2e(XSession::TwoMonitorsUnavailable().empty() ? Monitors::kTwoSideBySide : Monitors::kOne) {}

  void SetUp() override {
    if (const std::string why = XSession::TwoMonitorsUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no display with two monitors: " << why;
    }
    x_.PublishWorkAreas({{0, 0, 1024, 700}, {1024, 40, 1024, 728}});
    HoverPreviewE2e::SetUp();
  }
};

// Where the preview of the 300 x 200 picture opens with the pointer resting on
// MainWindow's picture at `pointer`, MainWindow's client area placed so that
// the pointer is at `offset` in it; then the pointer leaves for `away`, on the
// other monitor's desktop.
struct MonitorCase {
  const char* name;
  int pointer_x, pointer_y;
  int offset_x, offset_y;
  int corner_x, corner_y;
  int away_x, away_y;
};

TEST_F(HoverPreviewOnTwoMonitorsE2e, OpensWhereTheRulePutsItOnEitherMonitorAndHidesWhenThePointerLeaves) {
  const MonitorCase cases[] = {
      // Left monitor: the right edge is the monitor's, not the screen's, and
      // the bottom is its work area's, 68 pixels above the monitor's.
      {"left-monitor-left-edge", 20, 300, 20, 150, 20, 300, 2040, 760},
      {"left-monitor-top-edge", 300, 70, 300, 40, 300, 70, 2040, 760},
      {"left-monitor-right-edge", 900, 300, 300, 150, 600, 300, 2040, 760},
      {"left-monitor-work-area-bottom", 300, 540, 300, 250, 300, 340, 2040, 760},
      // Right monitor: its left edge starts its own area; its work area's top
      // lies 40 pixels down; the screen's right and bottom edges are its own.
      {"right-monitor-left-edge", 1040, 300, 300, 150, 1040, 300, 5, 695},
      {"right-monitor-work-area-top", 1300, 80, 300, 40, 1300, 80, 5, 695},
      {"right-monitor-right-edge", 1950, 300, 300, 150, 1650, 300, 5, 695},
      {"right-monitor-bottom-edge", 1300, 600, 300, 250, 1300, 400, 5, 695},
  };
  for (const MonitorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MoveMainTo(c.pointer_x - c.offset_x, c.pointer_y - c.offset_y)) << "MainWindow stays elsewhere";
    // Brought up by moves next to the resting place, then rested there.
    int step = 0;
    ASSERT_TRUE(Eventually(
        [&] {
          Pointer(c.pointer_x + 2 + step++ % 2, c.pointer_y + 2);
          return !Preview().empty();
        },
        3s))
        << "the preview never showed";
    Pointer(c.pointer_x, c.pointer_y);
    Geometry shown;
    Eventually(
        [&] {
          if (const std::string preview = Preview(); !preview.empty()) shown = x_.ClientGeometry(preview);
          return shown.x == c.corner_x && shown.y == c.corner_y;
        },
        2s);
    EXPECT_EQ(shown.x, c.corner_x);
    EXPECT_EQ(shown.y, c.corner_y);
    EXPECT_EQ(shown.width, kPictureWidth);
    EXPECT_EQ(shown.height, kPictureHeight);
    // Drawn there: its bottom corners show the picture.
    const Screenshot screen = x_.CaptureWhen(
        [&](const Screenshot& s) { return IsMagenta(s.At(c.corner_x, c.corner_y + kPictureHeight - 1)); }, 2s);
    EXPECT_TRUE(IsMagenta(screen.At(c.corner_x, c.corner_y + kPictureHeight - 1)));
    EXPECT_TRUE(IsMagenta(screen.At(c.corner_x + kPictureWidth - 1, c.corner_y + kPictureHeight - 1)));
    if (const char* keep = std::getenv("ZL_HOVER_SCREENSHOTS")) {
      x_.Shell("import -window root " + Quote(std::string(keep) + "/" + c.name + ".png") + " 2>/dev/null");
    }

    // Onto the preview itself, where it stays; then out to the other monitor.
    Pointer(c.corner_x + 150, c.corner_y + 100);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(Preview().empty()) << "hid over its own picture";
    Pointer(c.away_x, c.away_y);
    EXPECT_TRUE(Eventually([&] { return Preview().empty(); }, 2s)) << "still shown with the pointer away";
  }
}

// The picture arriving under a pointer that stays still (MainWindow moved
// there, or under XWayland the pointer coming back from another output, which
// gives an enter and no motion): the preview opens at the pointer, not where
// it was last shown.
TEST_F(HoverPreviewE2e, APictureArrivingUnderAStillPointerOpensThePreviewThere) {
  ASSERT_TRUE(MoveMainTo(50, 50));
  const Geometry first = RestOnPicture(50 + kRestX, 50 + kRestY);
  ASSERT_EQ(first.x, 50 + kRestX);
  // Out to the desktop, clear of both windows: hidden.
  Pointer(700, 560);
  ASSERT_TRUE(Eventually([&] { return Preview().empty(); }, 2s)) << "still shown";
  // MainWindow's picture comes under the pointer, 100 x 160 into it.
  ASSERT_TRUE(MoveMainTo(600, 400));
  Geometry shown;
  EXPECT_TRUE(Eventually(
      [&] {
        if (const std::string preview = Preview(); !preview.empty()) shown = x_.ClientGeometry(preview);
        return shown.x == 700 && shown.y == 560;
      },
      2s))
      << "shown at " << shown.x << "," << shown.y;
}

// At twice the scale, as on a high-density screen, every size and position is
// counted in scaled pixels: the windows take twice the screen pixels, and the
// preview still opens at the pointer.
class HoverPreviewAtDoubleScaleE2e : public HoverPreviewE2e {
 protected:
  HoverPreviewAtDoubleScaleE2e() { scale_ = 2; }
};

TEST_F(HoverPreviewAtDoubleScaleE2e, OpensAtThePointerAtTwiceItsSize) {
  const Geometry client = x_.ClientGeometry(main_);
  EXPECT_EQ(client.width, 2 * kClientWidth);
  EXPECT_EQ(client.height, 2 * kClientHeight);
  // A scaled pixel is two screen pixels: the pointer goes to one's corner.
  const int px = (client_.x + 200) & ~1, py = (client_.y + 200) & ~1;
  const Geometry preview = RestOnPicture(px, py);
  EXPECT_EQ(preview.x, px);
  EXPECT_EQ(preview.y, py);
  EXPECT_EQ(preview.width, 2 * kPictureWidth);
  EXPECT_EQ(preview.height, 2 * kPictureHeight);
}

// A pointer that has moved on into the preview, beyond MainWindow, keeps it shown;
// then nothing of ours lies under it once the preview hides.
TEST_F(HoverPreviewE2e, AKeyHidesIt) {
  const Geometry preview = RestOnPicture();
  ASSERT_FALSE(Preview().empty());
  Pointer(preview.x + 250, preview.y + 150);
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(Preview().empty()) << "hid over its own picture";
  x_.Shell("xdotool key a");
  EXPECT_TRUE(Eventually([&] { return Preview().empty(); }, 2s)) << "still shown";
  EXPECT_FALSE(x_.FindWindow(kCaption, 1s).empty());
}

// The window takes the size of what the main box shows, not what the picture's
// header claims: a picture the box cannot show opens nothing that can be seen
// (a 0 x 0 window, which X keeps at 1 x 1).
TEST_F(HoverPreviewE2e, APictureTheBoxCannotShowOpensNoVisibleWindow) {
  ChooseNext();
  ASSERT_TRUE(Eventually([&] { return !IsMagenta(x_.Capture().At(client_.x + 212, client_.y + 189)); }, 10s))
      << "the third entry was never chosen";
  Geometry largest;
  for (int i = 0; i < 20; ++i) {
    Pointer(client_.x + kRestX + i % 2, client_.y + kRestY + 2);
    std::this_thread::sleep_for(50ms);
    if (const std::string preview = Preview(); !preview.empty()) {
      const Geometry shown = x_.ClientGeometry(preview);
      if (shown.width * shown.height > largest.width * largest.height) largest = shown;
    }
  }
  EXPECT_LE(largest.width, 1);
  EXPECT_LE(largest.height, 1);
  // The program goes on.
  EXPECT_FALSE(x_.FindWindow(kCaption, 1s).empty());
}

TEST_F(HoverPreviewE2e, EscClosesItAndMovingBackBringsItAgain) {
  const Geometry preview = RestOnPicture();
  ASSERT_FALSE(Preview().empty());
  Pointer(preview.x + 250, preview.y + 150);
  std::this_thread::sleep_for(300ms);
  x_.Shell("xdotool key Escape");
  EXPECT_TRUE(Eventually([&] { return Preview().empty(); }, 2s)) << "still shown";
  // The program goes on: only the preview closed.
  EXPECT_FALSE(x_.FindWindow(kCaption, 1s).empty());

  const Geometry again = RestOnPicture();
  EXPECT_EQ(again.x, client_.x + kRestX);
  EXPECT_EQ(again.width, kPictureWidth);
}

// The pointer test (the toolkit's WindowUnderCursor) as toolkit_demo reports it,
// "under <handle>" at each change.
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

// The handle after "loaded" in the demo's output: its MainWindow picture box.
unsigned long LoadedBox(const std::string& output) {
  std::istringstream loaded(output.substr(output.find("loaded")));
  std::string word;
  unsigned long box = 0;
  loaded >> word >> box;
  return box;
}

// On toolkit_demo: the real program prints no pointer-test answers, and hides the preview off its picture boxes.
TEST(DemoHoverTest, PointerTestNamesThePictureBoxesAndEachTransparentLabelAndNothingElse) {
  XSession x(true);
  const std::string output = x.Scratch("output.txt");
  const std::string picture = x.Scratch("wide.png");
  ASSERT_EQ(std::system(("/usr/bin/convert -size 300x200 xc:yellow " + picture).c_str()), 0);
  // --keep-preview 1: the timer leaves the preview up while the pointer visits its labels.
  const StartedProcess program(
      x.Spawn({ZL_E2E_DEMO_PROGRAM, "--picture", picture, "--hover", "1", "--keep-preview", "1"}, output));
  const std::string main = x.FindWindow(kCaption, 10s);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(WaitForText(output, "picture kept", 5s));
  const unsigned long main_box = LoadedBox(ReadFile(output));
  const Geometry client = x.ClientGeometry(main);
  auto move = [&](int to_x, int to_y) {
    x.Shell("xdotool mousemove " + std::to_string(to_x) + " " + std::to_string(to_y));
  };

  // One jump from the desktop onto the picture: once shown, the preview lies
  // under the pointer and further moves stay inside it.
  const int px = client.x + 100, py = client.y + 100;
  move(3, 3);
  std::this_thread::sleep_for(200ms);
  move(px, py);
  ASSERT_TRUE(Eventually(
      [&] {
        std::istringstream ids(x.Shell("xdotool search --onlyvisible --pid " + std::to_string(program.pid())));
        int others = 0;
        for (std::string id; ids >> id;) others += id != main;
        return others == 1;
      },
      2s))
      << "no preview window";

  auto last_under = [&] {
    std::vector<unsigned long> seen = HandlesUnderPointer(ReadFile(output));
    return seen.empty() ? ~0ul : seen.back();
  };
  // Each place is under another control than the one before: the answer is the
  // first change the timer reports after the move.
  auto under_at = [&](int at_x, int at_y) {
    const unsigned long before = last_under();
    move(at_x, at_y);
    Eventually([&] { return last_under() != before; }, 3s);
    return last_under();
  };
  unsigned long preview_box = under_at(px + 60, py + 150);
  // "点此可关闭" in the preview's top-right corner (160 x 24), and the red
  // label inside the picture box at (152, 56), 160 x 40: windows of their own.
  unsigned long close_label = under_at(px + 300 - 60, py + 12);
  unsigned long notice_label = under_at(px + 200, py + 70);
  unsigned long desktop = under_at(3, 3);
  EXPECT_EQ(desktop, 0u);
  std::set<unsigned long> distinct = {preview_box, close_label, notice_label, main_box, 0};
  EXPECT_EQ(distinct.size(), 5u) << preview_box << " " << close_label << " " << notice_label;
}

// On toolkit_demo: the real program prints no pointer-test answers.
TEST(PointerTest, AnotherProgramsWindowOverOursGivesZero) {
  XSession x(true);
  std::string dir = x.Scratch("");
  const StartedProcess first(x.Spawn({ZL_E2E_DEMO_PROGRAM}, dir + "zl-e2e-first.txt"));
  std::string window = x.FindWindow(kCaption, 10s);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(dir + "zl-e2e-first.txt", "loaded", 5s));
  Geometry client = x.ClientGeometry(window);
  const unsigned long box = LoadedBox(ReadFile(dir + "zl-e2e-first.txt"));
  x.Shell("xdotool mousemove " + std::to_string(client.x + 200) + " " + std::to_string(client.y + 200));
  ASSERT_TRUE(WaitForText(dir + "zl-e2e-first.txt", "under " + std::to_string(box), 2s));

  // A second program's window opens at the same place, over the first.
  const StartedProcess second(x.Spawn({ZL_E2E_DEMO_PROGRAM}, dir + "zl-e2e-second.txt"));
  ASSERT_TRUE(WaitForText(dir + "zl-e2e-second.txt", "loaded", 10s));
  const auto last_seen = [&] {
    const std::vector<unsigned long> seen = HandlesUnderPointer(ReadFile(dir + "zl-e2e-first.txt"));
    return seen.empty() ? box : seen.back();
  };
  EXPECT_TRUE(Eventually([&] { return last_seen() == 0u; }, 3s))
      << "the first program still sees " << last_seen() << ", its own picture box being " << box;
}

}  // namespace
}  // namespace zl::e2e

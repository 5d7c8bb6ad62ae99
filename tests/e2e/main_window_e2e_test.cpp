// The main window on a real display: caption, client area, where the controls
// are drawn, Chinese text, and ending the program with Esc or the window
// manager's close.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <string>

#include "tests/e2e/map_watch.h"
#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// The window has drawn its background: the margin left of the list is the
// theme's light grey, where an unpainted window is black.
bool BackgroundDrawn(const Screenshot& shot, const Geometry& client) {
  const Rgb margin = shot.At(client.x + 3, client.y + 21);
  return margin.red > 150 && margin.green > 150 && margin.blue > 150;
}

// A running program that is killed if the test has not seen it end.
class MainWindowTest : public ::testing::TestWithParam<bool> {
 protected:
  MainWindowTest() : x_(GetParam()), output_(x_.Scratch("output.txt")) {}

  // Starts a program (zhulan-preview unless told) and waits for its window.
  std::string Start(const std::vector<std::string>& extra = {}, const char* program = ZL_E2E_MAIN_PROGRAM) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), extra.begin(), extra.end());
    program_ = StartedProcess(x_.Spawn(argv, output_));
    std::string window = x_.FindWindow(kCaption, 10s);
    EXPECT_FALSE(window.empty()) << "no window captioned " << kCaption;
    return window;
  }

  // Clicks the list of the window whose client area is `client` (the demo's and
  // the program's lie at the same place) and waits until its drop-down shows:
  // a visible window of the program's besides `window`.
  bool ClickOpensList(const std::string& window, const Geometry& client) {
    x_.Shell("xdotool mousemove " + std::to_string(client.x + 160) + " " + std::to_string(client.y + 21) + " click 1");
    return Eventually(
        [&] {
          std::istringstream ids(
              x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
          for (std::string id; ids >> id;) {
            if (id != window) return true;
          }
          return false;
        },
        5s);
  }

  // A 40 x 30 PNG of one colour ('#rrggbb') in the test's scratch folder.
  std::string SolidPng(const std::string& name, const std::string& colour) {
    std::string path = x_.Scratch(name);
    EXPECT_EQ(std::system(("/usr/bin/convert -size 40x30 xc:'" + colour + "' " + path).c_str()), 0);
    return path;
  }

  // Starts the toolkit's demo with these options and waits until its worker has
  // set the picture; the window draws it soon after.
  std::string StartDemoShowingPicture(const std::vector<std::string>& options) {
    std::string window = Start(options, ZL_E2E_DEMO_PROGRAM);
    if (window.empty()) return window;
    EXPECT_TRUE(WaitForText(output_, "picture kept", 5s));
    return window;
  }

  XSession x_;
  std::string output_;
  StartedProcess program_;
};

TEST_P(MainWindowTest, CaptionAndClientAreaOfExactly424By349) {
  std::string window = Start();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(x_.Shell("xdotool getwindowname " + window), std::string(kCaption) + "\n");
  // A window manager that tells frame extents only after the map has the
  // created event resize a shown window; give that a moment to settle.
  Geometry client;
  Eventually(
      [&] {
        client = x_.ClientGeometry(window);
        return client.width == 424 && client.height == 349;
      },
      5s);
  EXPECT_EQ(client.width, 424);
  EXPECT_EQ(client.height, 349);
}

TEST_P(MainWindowTest, AppearsAtItsFinalSizeWithoutAResizeAfterwards) {
  MapWatch watch(x_.display());
  program_ = StartedProcess(x_.Spawn({ZL_E2E_MAIN_PROGRAM}, output_));
  const FirstMap first = watch.FirstMapOf(program_.pid(), 10s);
  if (first.outcome == FirstMap::kTooLate) {
    GTEST_SKIP() << "the watch did not see the window unmapped (display too slow to judge)";
  }
  ASSERT_EQ(first.outcome, FirstMap::kMapped) << "no window of the program was mapped within 10 s";
  // The created event has sized it before it is shown: no 518 x 396 first.
  EXPECT_EQ(first.size.width, 424);
  EXPECT_EQ(first.size.height, 349);
}

TEST_P(MainWindowTest, ControlsAreDrawnWhereTheDesignPutsThem) {
  // The toolkit's own demo program shows a picture without a catalogue server.
  std::string window = StartDemoShowingPicture({"--picture", SolidPng("blue.png", "#0000ff")});
  ASSERT_FALSE(window.empty());
  Geometry client = x_.ClientGeometry(window);
  auto is_blue = [](Rgb p) { return p.red < 30 && p.green < 30 && p.blue > 220; };
  const Screenshot screen =
      x_.CaptureWhen([&](const Screenshot& shot) { return is_blue(shot.At(client.x + 212, client.y + 189)); }, 5s);
  auto at = [&](int x, int y) { return screen.At(client.x + x, client.y + y); };

  // 图片框1 at (8, 37), 408 x 304, thin sunken edge, picture stretched inside it.
  for (auto [x, y] : {std::pair{9, 38}, {414, 38}, {9, 339}, {414, 339}, {212, 189}}) {
    EXPECT_TRUE(is_blue(at(x, y))) << "inside the picture box at " << x << "," << y;
  }
  EXPECT_EQ(at(8, 100).red, 128) << "dark left edge";
  EXPECT_EQ(at(415, 100).red, 255) << "light right edge";
  for (auto [x, y] : {std::pair{7, 100}, {416, 100}, {212, 36}, {212, 341}}) {
    EXPECT_FALSE(is_blue(at(x, y))) << "outside the picture box at " << x << "," << y;
  }
  // 外形框1 begins at x = 420, in the cut-off column: nothing of it shows,
  // the column is background from top to bottom, like the margin before it.
  EXPECT_EQ(screen.CountDark(client.x + 416, client.y, 8, client.height, 150), 0) << "a line in the right margin";
  EXPECT_GT(at(421, 200).red, 150) << "the background where the shape box lies";
  // 进度条1 fills the 8-pixel strip under the picture: its trough differs
  // from the window background beside it.
  Rgb trough = at(212, 345), background = at(4, 345);
  EXPECT_NE(trough.red + trough.green + trough.blue, background.red + background.green + background.blue);
}

TEST_P(MainWindowTest, APictureDecodedAheadStandsInOnlyForTheSameBytes) {
  std::string window = StartDemoShowingPicture(
      {"--picture", SolidPng("blue.png", "#0000ff"), "--prepared", SolidPng("red.png", "#ff0000")});
  ASSERT_FALSE(window.empty());
  Geometry client = x_.ClientGeometry(window);
  // Judged once a picture, either of the two, is drawn.
  const auto centre_of = [&](const Screenshot& shot) { return shot.At(client.x + 212, client.y + 189); };
  const Rgb centre = centre_of(x_.CaptureWhen(
      [&](const Screenshot& shot) {
        const Rgb p = centre_of(shot);
        return p.green < 30 && (p.red > 220) != (p.blue > 220);
      },
      5s));
  EXPECT_TRUE(centre.red < 30 && centre.green < 30 && centre.blue > 220)
      << "the picture box shows " << centre.red << "," << centre.green << "," << centre.blue;
}

TEST_P(MainWindowTest, AnimatedPicturePlays) {
  std::string picture = x_.Scratch("blink.gif");
  ASSERT_EQ(std::system(("/usr/bin/convert -delay 15 -size 20x20 xc:red xc:blue -loop 0 " + picture).c_str()), 0);
  std::string window = Start({"--picture", picture}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "picture kept", 5s));
  Geometry client = x_.ClientGeometry(window);
  bool red = false, blue = false;
  Eventually(
      [&] {
        Rgb centre = x_.Capture().At(client.x + 212, client.y + 189);
        red = red || (centre.red > 200 && centre.blue < 50);
        blue = blue || (centre.blue > 200 && centre.red < 50);
        return red && blue;
      },
      5s);
  EXPECT_TRUE(red && blue) << "the picture box did not show both frames";
}

TEST_P(MainWindowTest, ChineseListItemAndButtonTextRender) {
  std::string window = Start();
  ASSERT_FALSE(window.empty());
  Geometry client = x_.ClientGeometry(window);
  // Text strokes: dark pixels inside the list (left of its arrow), and the
  // grey text of the disabled button.
  int list_text = 0, button_text = 0;
  x_.CaptureWhen(
      [&](const Screenshot& screen) {
        list_text = screen.CountDark(client.x + 12, client.y + 11, 250, 21, 110);
        button_text = screen.CountDark(client.x + 329, client.y + 10, 80, 22, 175);
        return BackgroundDrawn(screen, client) && list_text > 150 && button_text > 80;
      },
      5s);
  EXPECT_GT(list_text, 150) << "the design-time list item";
  EXPECT_GT(button_text, 80) << "button text 打开下载";
  // A glyph-less font would draw empty boxes: a 19-pixel CJK font fills more.
  EXPECT_LT(list_text, 2500);
}

TEST_P(MainWindowTest, EscEndsTheProgramWithCodeZeroWithinASecond) {
  std::string window = Start();
  ASSERT_FALSE(window.empty());
  std::string activate = GetParam() ? "windowactivate --sync " : "windowfocus --sync ";
  x_.Shell("xdotool " + activate + window);
  x_.Shell("xdotool key Escape");
  EXPECT_EQ(program_.Wait(1s), std::optional<int>(0));
}

// The main window's frame has a minimise and a close button, and no maximise
// button: both the functions and the decorations it asks for say so, for the
// window managers that draw buttons from either.
TEST_P(MainWindowTest, TheFrameOffersMinimiseAndCloseButNoMaximise) {
  std::string window = Start();
  ASSERT_FALSE(window.empty());
  // flags, functions, decorations: MINIMIZE is 0x8 and 0x20, MAXIMIZE 0x10 and 0x40.
  std::istringstream motif(x_.Shell("xprop -id " + window + " -notype _MOTIF_WM_HINTS | cut -d= -f2 | tr -d ,"));
  unsigned long flags = 0, functions = 0, decorations = 0;
  motif >> std::hex >> flags >> functions >> decorations;
  ASSERT_EQ(flags & 0x3, 0x3u) << "functions and decorations both given";
  EXPECT_EQ(functions & 0x18, 0x8u);
  EXPECT_EQ(decorations & 0x60, 0x20u);
  if (GetParam()) {
    const std::string actions = x_.Shell("xprop -id " + window + " _NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
  }
}

TEST_P(MainWindowTest, WindowManagerCloseEndsTheProgramWithCodeZero) {
  if (!GetParam()) GTEST_SKIP() << "needs the window manager";
  std::string window = Start();
  ASSERT_FALSE(window.empty());
  // openbox closes the active window on Alt+F4 by sending WM_DELETE_WINDOW.
  x_.Shell("xdotool windowactivate --sync " + window + " key alt+F4");
  EXPECT_EQ(program_.Wait(1s), std::optional<int>(0));
}

// A worker blocked in a network call does not hold the exit up.
TEST_P(MainWindowTest, EscEndsTheProgramWhileAWorkerWaitsOnTheNetwork) {
  // A server that accepts connections and never answers.
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t length = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  std::string window = Start({"--block-on-port", std::to_string(ntohs(address.sin_port))}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "blocked", 5s));
  std::string activate = GetParam() ? "windowactivate --sync " : "windowfocus --sync ";
  x_.Shell("xdotool " + activate + window + " key Escape");
  EXPECT_EQ(program_.Wait(1s), std::optional<int>(0));
  close(server);
}

// The user's choice raises "selected" and then "closed"; the program's own
// SetProperty 19 in the created event raised nothing.
TEST_P(MainWindowTest, UserChoiceRaisesSelectedThenClosedAndProgramChoiceNothing) {
  std::string window = Start({"--hover", "1"}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "loaded", 5s));
  Geometry client = x_.ClientGeometry(window);
  // 组合框2 at (8, 8), 312 x 27, shows item 1; open it and take item 0.
  x_.Shell(std::string("xdotool ") + (GetParam() ? "windowactivate --sync " : "windowfocus --sync ") + window);
  ASSERT_TRUE(ClickOpensList(window, client)) << "the list did not open";
  x_.Shell("xdotool key Up Return");
  ASSERT_TRUE(WaitForText(output_, "closed", 3s)) << ReadFile(output_);
  std::string events = ReadFile(output_);
  std::string::size_type selected = events.find("selected 0\n");
  EXPECT_NE(selected, std::string::npos) << events;
  EXPECT_LT(selected, events.find("closed 0\n")) << events;
  EXPECT_EQ(events.find("selected 1"), std::string::npos) << "the program's own choice raised an event";
}

// GTK paints a resized window through an off-screen copy of all of it: a window
// 32627 pixels square cost the display server 4 GB and seconds. Past the screen
// it is painted directly.
TEST_P(MainWindowTest, AWindowFarLargerThanTheScreenCostsTheDisplayServerLittle) {
  std::string window = Start({"--grow", "1"}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "grown", 5s));
  // Resized and painted: the window still answers and has grown past the screen.
  bool grown = false;
  for (int i = 0; i < 100 && !grown; ++i) {
    grown = x_.ClientGeometry(window).width > 1024;
    if (!grown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(grown) << "the window kept its size";
  // Judged once the grown part is painted: the screen's far corner, outside the
  // window as it was, shows the window's grey (the bare display's root is black).
  const Geometry big = x_.ClientGeometry(window);
  const int corner_x = std::clamp(big.x + big.width - 1, 0, 1023);
  const int corner_y = std::clamp(big.y + big.height - 1, 0, 767);
  bool painted = false;
  x_.CaptureWhen(
      [&](const Screenshot& shot) {
        const Rgb p = shot.At(corner_x, corner_y);
        painted = p.red > 150 && p.green > 150 && p.blue > 150 && p.blue < 255;
        return painted;
      },
      10s);
  EXPECT_TRUE(painted) << "the grown window was not painted at (" << corner_x << ", " << corner_y << ")";
  const long peak = x_.DisplayServerPeakKb();
  ASSERT_GT(peak, 0) << "no Xvfb of this test found";
  EXPECT_LT(peak, 512L * 1024) << "the display server peaked at " << peak / 1024 << " MiB";
}

TEST_P(MainWindowTest, ALongTitleStaysWithinTheListsDesignWidth) {
  std::string window = Start({"--long-title", "400"}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "loaded", 5s));
  Geometry client = x_.ClientGeometry(window);
  // Judged once the long title's line reaches the list's right half.
  const Screenshot screen = x_.CaptureWhen(
      [&](const Screenshot& shot) {
        return BackgroundDrawn(shot, client) && shot.CountDark(client.x + 180, client.y + 10, 110, 22, 100) > 0;
      },
      5s);
  auto at = [&](int x, int y) { return screen.At(client.x + x, client.y + y); };
  // 组合框2 spans x 8 to 319 and 按钮2 x 325 to 412, in a client 424 wide: the
  // gaps right of each show the window's background, as the margin left of the
  // list does (but for the controls' faint shadows, a step or two darker).
  const Rgb background = at(3, 21);
  const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  for (int x : {322, 323, 416, 419, 422}) {
    for (int y : {12, 21, 30}) {
      const Rgb pixel = at(x, y);
      EXPECT_TRUE(near(pixel.red, background.red) && near(pixel.green, background.green) &&
                  near(pixel.blue, background.blue))
          << "at " << x << "," << y << ": " << pixel.red << " " << pixel.green << " " << pixel.blue;
    }
  }
  // And the list still shows the title, as far as it fits.
  EXPECT_GT(screen.CountDark(client.x + 12, client.y + 10, 260, 22, 100), 100);

  // The wheel chooses the short design-time title before it: the line follows,
  // its text ending well left of the list's middle.
  x_.Shell("xdotool mousemove " + std::to_string(client.x + 160) + " " + std::to_string(client.y + 21) + " click 4");
  ASSERT_TRUE(WaitForText(output_, "selected 0\n", 5s)) << ReadFile(output_);
  const Screenshot chosen = x_.CaptureWhen(
      [&](const Screenshot& shot) {
        return BackgroundDrawn(shot, client) && shot.CountDark(client.x + 180, client.y + 10, 110, 22, 100) == 0;
      },
      5s);
  EXPECT_GT(chosen.CountDark(client.x + 12, client.y + 10, 120, 22, 100), 100);
  EXPECT_EQ(chosen.CountDark(client.x + 180, client.y + 10, 110, 22, 100), 0);
}

// A title of a megabyte: the open list stays as wide as the list, its line ends
// in an ellipsis inside it rather than running on as glyphs drawn over each
// other, and the program answers at once (a frozen one would not close the
// list on Esc; how fast it opens is for the benchmark).
TEST_P(MainWindowTest, AMegabyteTitleOpensInAListOfTheListsWidthEndingInAnEllipsis) {
  if (!GetParam()) GTEST_SKIP() << "the open list's place is the window manager's";
  std::string window = Start({"--long-title", "1048576"}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "long title added", 10s)) << ReadFile(output_);
  x_.Shell("xdotool windowactivate --sync " + window);
  const Geometry client = x_.ClientGeometry(window);
  x_.Shell("xdotool mousemove " + std::to_string(client.x + 160) + " " + std::to_string(client.y + 21) + " click 1");
  x_.Shell("xdotool mousemove 1000 700");
  // The open list: a viewable window of the program's that is not its main window.
  Geometry list;
  const auto open_list = [&] {
    std::istringstream ids(
        x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
    for (std::string id; ids >> id;) {
      if (id == window) continue;
      const Geometry found = x_.ClientGeometry(id);
      if (found.height >= 40) {
        list = found;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(Eventually(open_list, 10s)) << "the list did not open";
  EXPECT_EQ(list.width, kListWidth);
  // The long title's line, chosen and so light on the highlight, carries text
  // up to near the list's right edge and no further: the ellipsis, then the
  // row's padding. Text is what differs from its row's background, taken at the
  // right-hand edge.
  const auto rightmost_text = [&](const Screenshot& screen) {
    int rightmost = -1;
    for (int y = list.y; y < list.y + list.height; ++y) {
      const Rgb background = screen.At(list.x + list.width - 3, y);
      for (int x = list.x; x < list.x + list.width - 3; ++x) {
        const Rgb p = screen.At(x, y);
        if (std::abs(p.red - background.red) + std::abs(p.green - background.green) +
                std::abs(p.blue - background.blue) >
            150) {
          rightmost = std::max(rightmost, x);
        }
      }
    }
    return rightmost;
  };
  // Judged once the long line is drawn.
  const int rightmost = rightmost_text(
      x_.CaptureWhen([&](const Screenshot& shot) { return rightmost_text(shot) > list.x + list.width / 2; }, 5s));
  EXPECT_GT(rightmost, list.x + list.width / 2) << "no long line drawn";
  EXPECT_LT(rightmost, list.x + list.width - 4) << "the line runs to the list's edge";
  x_.Shell("xdotool key Escape");
  EXPECT_TRUE(Eventually([&] { return !open_list(); }, 5s)) << "the list stayed open";
}

// A drop-down menu updates a widget per item on every insert, which made a
// catalogue of 100,000 entries take half an hour to list; as a list it fills
// item by item in time growing with the count, and still opens.
TEST_P(MainWindowTest, AListFilledWithTwentyThousandItemsOneByOneFillsAndOpens) {
  if (!GetParam()) GTEST_SKIP() << "needs the window manager";
  std::string window = Start({"--items", "20000"}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "filled 0\n", 30s)) << "the list was not filled within 30 s: " << ReadFile(output_);
  Geometry client = x_.ClientGeometry(window);
  x_.Shell("xdotool windowactivate --sync " + window);
  // Wheel turns over the long list choose the next items.
  x_.Shell("xdotool mousemove " + std::to_string(client.x + 160) + " " + std::to_string(client.y + 21) +
           " click --repeat 5 --delay 100 5");
  EXPECT_TRUE(WaitForText(output_, "selected 5\n", 5s)) << ReadFile(output_).substr(0, 200);
  ASSERT_TRUE(ClickOpensList(window, client)) << "the list did not open";
  // The last item, chosen from the open list: the worker's clear came after the
  // items it added first and before the others.
  x_.Shell("xdotool key End Return");
  ASSERT_TRUE(WaitForText(output_, "closed 19999", 5s)) << ReadFile(output_);
  EXPECT_NE(ReadFile(output_).find("selected 19999\n"), std::string::npos) << ReadFile(output_);
}

// The open list of a long catalogue fits on the screen: below the list when
// there is more room below, above it otherwise, and as tall as that room.
TEST_P(MainWindowTest, ALongOpenListFitsOnTheScreenWhereThereIsMoreRoom) {
  if (!GetParam()) GTEST_SKIP() << "needs the window manager to move the window";
  constexpr int kScreenHeight = 768;  // the session's Xvfb screen
  std::string window = Start({"--items", "2000"}, ZL_E2E_DEMO_PROGRAM);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForText(output_, "filled 0\n", 30s)) << "the list was not filled within 30 s: " << ReadFile(output_);
  for (const int frame_top : {40, kScreenHeight - 140}) {
    SCOPED_TRACE("window moved to y " + std::to_string(frame_top));
    x_.Shell("xdotool windowmove --sync " + window + " 100 " + std::to_string(frame_top));
    x_.Shell("xdotool windowactivate --sync " + window);
    const Geometry client = x_.ClientGeometry(window);
    const int list_top = client.y + 8;  // the list's place in the design
    const int list_bottom = list_top + 27;
    x_.Shell("xdotool mousemove " + std::to_string(client.x + 160) + " " + std::to_string(client.y + 21) + " click 1");
    // The open list: a viewable window on the root as wide as the list.
    const auto open_list = [&]() -> std::optional<Geometry> {
      const std::string windows = x_.Shell("xwininfo -root -children");
      const std::string size = " " + std::to_string(kListWidth) + "x";
      for (std::size_t at = windows.find(size); at != std::string::npos; at = windows.find(size, at + 1)) {
        const std::size_t line = windows.rfind('\n', at) + 1;
        const std::string id = windows.substr(line, windows.find(' ', windows.find("0x", line)) - line);
        const std::string info = x_.Shell("xwininfo -id " + id);
        Geometry place;
        if (info.find("IsViewable") != std::string::npos &&
            std::sscanf(windows.c_str() + at + size.size(), "%d+%d+%d", &place.height, &place.x, &place.y) == 3) {
          place.width = kListWidth;
          return place;
        }
      }
      return std::nullopt;
    };
    std::optional<Geometry> list;
    ASSERT_TRUE(Eventually([&] { return (list = open_list()).has_value(); }, 5s))
        << x_.Shell("xwininfo -root -children");
    EXPECT_GE(list->y, 0);
    EXPECT_LE(list->y + list->height, kScreenHeight);
    if (list_top < kScreenHeight - list_bottom) {
      EXPECT_GE(list->y, list_bottom - 1) << "opened above a list with more room below";
      EXPECT_GE(list->height, kScreenHeight - list_bottom - 40) << "shorter than the room below";
    } else {
      EXPECT_LE(list->y + list->height, list_top + 1) << "opened below a list with more room above";
      EXPECT_GE(list->height, list_top - 40) << "shorter than the room above";
    }
    x_.Shell("xdotool key Escape");
    ASSERT_TRUE(Eventually([&] { return !open_list(); }, 3s)) << "the list stayed open";
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, MainWindowTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& run) { return run.param ? "openbox" : "bare"; });

}  // namespace
}  // namespace zl::e2e

// The hover preview on a real display with openbox: the real program, its
// catalogue served from 127.0.0.1, the pointer moved with xdotool, and the
// preview window read back with xwininfo and screenshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kCaption[] = "竹岚软件预览与下载工具";
// The second entry's picture, and where the pointer rests on MainWindow's
// picture box (client 8, 37, 408 x 304): far enough right and down that the
// preview reaches past MainWindow, where nothing else is magenta.
constexpr int kPictureWidth = 300;
constexpr int kPictureHeight = 200;
constexpr int kRestX = 300;
constexpr int kRestY = 250;

bool IsMagenta(Rgb p) { return p.red > 220 && p.green < 40 && p.blue > 220; }

class HoverPreviewE2e : public ::testing::Test {
 protected:
  HoverPreviewE2e() : x_(true), dir_(std::string(::testing::TempDir()) + "zl-hover-e2e/") {}

  void SetUp() override {
    // The program's catalogue address is fixed when it is built.
    std::smatch address;
    const std::string url = ZL_E2E_CATALOGUE_URL;
    if (!std::regex_match(url, address, std::regex(R"(http://127\.0\.0\.1:(\d+)(/.*)/[^/]+)"))) {
      GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << url;
    }
    const std::string port = address[1];
    const std::string folder = address[2];
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + folder);
    const std::string base = "http://127.0.0.1:" + port + folder + "/";
    std::ofstream(dir_ + url.substr(url.find(folder)))
        << R"({"data":{"group":[)"
        << R"({"name":"第一款","url":"","img":")" << base << R"(first.png","desc":""},)"
        << R"({"name":"第二款","url":"","img":")" << base << R"(second.png","desc":""},)"
        << R"({"name":"第三款","url":"","img":")" << base << R"(third.bmp","desc":""}]}})";
    x_.Shell("convert -size 200x150 xc:'#00c000' " + dir_ + folder + "/first.png");
    x_.Shell("convert -size " + std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight) +
             " xc:'#ff00ff' " + dir_ + folder + "/second.png");
    // A header claiming 3,000,000 x 2,000,000 pixels: nothing the box can show.
    std::filesystem::copy_file(std::string(ZL_PICTURE_FIXTURES) + "/huge_claim.bmp", dir_ + folder + "/third.bmp");

    // Its request log and any error go to the file, not to the test's output.
    server_ = StartedProcess(x_.Spawn(
        {"sh", "-c", "exec python3 -u -m http.server " + port + " --bind 127.0.0.1 --directory '" + dir_ + "' 2>&1"},
        dir_ + "server.txt"));
    ASSERT_TRUE(WaitForText(dir_ + "server.txt", "Serving HTTP", 5s))
        << "cannot serve on port " << port << ": " << ReadFile(dir_ + "server.txt");

    program_ = StartedProcess(x_.Spawn({ZL_E2E_MAIN_PROGRAM}, dir_ + "program.txt"));
    main_ = x_.FindWindow(kCaption, 10s);
    ASSERT_FALSE(main_.empty()) << "no main window";
    client_ = x_.ClientGeometry(main_);

    // Wait for the catalogue (the first entry's picture), then choose the second
    // entry with the wheel on the list and wait for its picture.
    auto showing = [&](auto is_colour) {
      return Eventually([&] { return is_colour(x_.Capture().At(client_.x + 212, client_.y + 189)); }, 10s);
    };
    ASSERT_TRUE(showing([](Rgb p) { return p.green > 150 && p.red < 40; })) << "no catalogue";
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + 150) + " " + std::to_string(client_.y + 21) +
             " click 5");
    ASSERT_TRUE(showing(IsMagenta)) << "the second entry's picture never showed";
  }

  // The wheel on the list: the next entry.
  void ChooseNext() {
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + 150) + " " + std::to_string(client_.y + 21) +
             " click 5");
  }

  void Pointer(int x, int y) { x_.Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)); }

  // The visible window of the program without a caption: the preview.
  std::string Preview() {
    std::istringstream ids(
        x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
    for (std::string id; ids >> id;) {
      if (x_.Shell("xdotool getwindowname " + id + " 2>/dev/null") == "\n") return id;
    }
    return {};
  }

  // Rests the pointer on MainWindow's picture until the preview is shown.
  Geometry RestOnPicture() {
    const int x = client_.x + kRestX;
    const int y = client_.y + kRestY;
    // Brought up by moves just below right of the resting place (until the
    // catalogue is in, moves bring up nothing), then moved there: the preview
    // lies below right of the pointer, so the last move still lands on the
    // picture. A move that comes while the preview window is being made is
    // passed over.
    int step = 0;
    EXPECT_TRUE(Eventually(
        [&] {
          Pointer(x + 2 + step++ % 2, y + 2);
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

  XSession x_;
  std::string dir_;
  StartedProcess server_;
  StartedProcess program_;
  std::string main_;
  Geometry client_;
};

TEST_F(HoverPreviewE2e, LiesAtThePointerAtNaturalSizeAndHidesWhenThePointerLeaves) {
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

  Pointer(client_.x + kRestX, client_.y + 400);  // below MainWindow, beside the preview
  Pointer(2, 2);
  EXPECT_TRUE(Eventually([&] { return Preview().empty(); }, 2s)) << "still shown";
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

}  // namespace
}  // namespace zl::e2e

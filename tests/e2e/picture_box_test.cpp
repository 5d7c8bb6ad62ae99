// The GTK picture box in a real window on an Xvfb display of the test's own:
// what is on screen right after a picture is set, before the window's next
// frame, and afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <thread>

#include "platform/picture/partial_picture.h"
#include "platform/picture/picture_decode.h"
#include "platform/gtk/picture_box.h"
#include "tests/e2e/gtk_on_display.h"
#include "tests/e2e/x_session.h"
#include "tests/support/image_magick.h"

namespace zl::gtk {
namespace {

using namespace std::chrono_literals;

// The box covers x 20 to 139 and y 30 to 119 of the window; BoxPixel adds this offset to its
// coordinates.
constexpr int kBoxLeft = 20;
constexpr int kBoxTop = 30;
constexpr int kBoxWidth = 120;
constexpr int kBoxHeight = 90;

// RGBA, one row after another, saved as PNG by gdk-pixbuf.
Bytes Png(int width, int height, guint32 left_half, guint32 right_half) {
  // Colours are 0xRRGGBBAA, so 0x0000ffff is opaque blue and 0x00000000 fully transparent.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, right_half);
  // The sub-pixbuf shares the parent's pixels, so filling it overwrites the left columns in place:
  // at width 4, columns 0 and 1 take left_half while 2 and 3 keep right_half.
  GdkPixbuf* left = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, width / 2, height);
  gdk_pixbuf_fill(left, left_half);
  g_object_unref(left);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

ShowablePicture Showable(const Bytes& bytes) { return MakeShowable(DecodePicture(bytes)); }

e2e::Rgb Pixel(Gtk::Window& window, int x, int y) {
  // A round trip to the display: everything sent before has been drawn.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window.get_window()->gobj(), x, y, 1, 1);
  // No real pixel has negative channels, so a failed read never equals an expected colour.
  if (!shot) return {-1, -1, -1};
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  e2e::Rgb rgb{p[0], p[1], p[2]};
  g_object_unref(shot);
  return rgb;
}

bool operator==(const e2e::Rgb& a, const e2e::Rgb& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Drains pending events without blocking, then naps 5 ms, so timers and frames due within the time
// get to run. Outside this call, and ShowAndSettle which uses it, the tests leave the loop still.
void RunLoopFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Runs the main loop until `done` holds or the time-out passes; whether it held.
template <typename Done>
bool RunLoopUntil(Done done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    RunLoopFor(5ms);
  }
  return true;
}

class PictureBoxTest : public e2e::GtkOnDisplayTest {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(200, 150);
    window_->move(0, 0);
    // The managed box belongs to the container it is put in; box_ only borrows it.
    box_ = Gtk::manage(new PictureBox(kBoxWidth, kBoxHeight, PictureFit::kStretch, false));
    layout_.put(*box_, kBoxLeft, kBoxTop);
    window_->add(layout_);
  }

  // Shows the window and runs the loop until it has drawn its first frames.
  void ShowAndSettle() {
    int frames = 0;
    window_->add_tick_callback([&frames](const Glib::RefPtr<Gdk::FrameClock>&) {
      ++frames;
      return frames < 3;
    });
    window_->show_all();
    // A frame is drawn after each tick: after the third, the first ones are on screen.
    ASSERT_TRUE(RunLoopUntil([&] { return box_->get_mapped() && frames >= 3; }, 5s));
  }

  e2e::Rgb BoxPixel(int x, int y) { return Pixel(*window_, kBoxLeft + x, kBoxTop + y); }

  std::unique_ptr<Gtk::Window> window_;
  Gtk::Fixed layout_;
  PictureBox* box_ = nullptr;
};

TEST_F(PictureBoxTest, NewPictureIsOnScreenBeforeTheWindowsNextFrame) {
  ShowAndSettle();
  // Proves the box is not red beforehand, so red seen later can only come from the new picture.
  const e2e::Rgb before = BoxPixel(kBoxWidth / 2, kBoxHeight / 2);
  ASSERT_FALSE((before == e2e::Rgb{255, 0, 0}));

  box_->SetPicture(Showable(Png(4, 4, 0xff0000ff, 0xff0000ff)));
  // No loop iteration in between: no frame can have drawn it.
  EXPECT_TRUE((BoxPixel(kBoxWidth / 2, kBoxHeight / 2) == e2e::Rgb{255, 0, 0}));
  EXPECT_TRUE((BoxPixel(2, 2) == e2e::Rgb{255, 0, 0}));
  // Near the far corner, at (117, 87) of 120 x 90: the 4 x 4 picture has to be stretched over the
  // whole box to reach it.
  EXPECT_TRUE((BoxPixel(kBoxWidth - 3, kBoxHeight - 3) == e2e::Rgb{255, 0, 0}));
  // Nothing outside the box.
  EXPECT_FALSE((Pixel(*window_, kBoxLeft - 2, kBoxTop - 2) == e2e::Rgb{255, 0, 0}));
  // Window point (141, 121), just past the box's last pixel at (139, 119).
  EXPECT_FALSE((Pixel(*window_, kBoxLeft + kBoxWidth + 1, kBoxTop + kBoxHeight + 1) == e2e::Rgb{255, 0, 0}));
}

TEST_F(PictureBoxTest, TransparentPartsShowTheWindowBackgroundAtOnceAsAfterTheFrame) {
  ShowAndSettle();
  // The picture's halves meet at x = 60 of the box; sampling at 30 and 90 stays clear of the
  // blended seam.
  const e2e::Rgb background = BoxPixel(kBoxWidth / 4, kBoxHeight / 2);

  box_->SetPicture(Showable(Png(4, 4, 0x00000000, 0x0000ffff)));
  // Both samples are taken before the loop runs, so they hold what SetPicture itself drew; the
  // later reads show what the ordinary frame leaves.
  const e2e::Rgb clear_at_once = BoxPixel(kBoxWidth / 4, kBoxHeight / 2);
  const e2e::Rgb blue_at_once = BoxPixel(kBoxWidth * 3 / 4, kBoxHeight / 2);
  RunLoopFor(200ms);
  EXPECT_TRUE((clear_at_once == background));
  EXPECT_TRUE((BoxPixel(kBoxWidth / 4, kBoxHeight / 2) == background));
  EXPECT_TRUE((blue_at_once == e2e::Rgb{0, 0, 255}));
  EXPECT_TRUE((BoxPixel(kBoxWidth * 3 / 4, kBoxHeight / 2) == e2e::Rgb{0, 0, 255}));
}

TEST_F(PictureBoxTest, PictureSetBeforeTheWindowIsShownIsDrawnWhenItIs) {
  // The box is not mapped yet, so the picture has to be kept until the first draw.
  box_->SetPicture(Showable(Png(4, 4, 0x00ff00ff, 0x00ff00ff)));
  ShowAndSettle();
  EXPECT_TRUE((BoxPixel(kBoxWidth / 2, kBoxHeight / 2) == e2e::Rgb{0, 255, 0}));
}

TEST_F(PictureBoxTest, AnAnimationThatMovedOnWhileHiddenShowsItsCurrentFrame) {
  // Delays are in hundredths of a second: red lasts 0.1 s and blue 20 s, so blue is still current
  // once the window has settled.
  const std::string gif = Convert("-size 4x4 -delay 10 xc:red -delay 2000 xc:blue -loop 0 gif:-");
  ASSERT_FALSE(gif.empty()) << "ImageMagick made no GIF";
  box_->SetPicture(Showable(Bytes(gif.begin(), gif.end())));
  RunLoopFor(400ms);  // past the red frame's 0.1 s
  ShowAndSettle();
  EXPECT_TRUE((BoxPixel(kBoxWidth / 2, kBoxHeight / 2) == e2e::Rgb{0, 0, 255}));
}

TEST_F(PictureBoxTest, ReplacingAndClearingThePictureRedraws) {
  ShowAndSettle();
  const e2e::Rgb empty = BoxPixel(kBoxWidth / 2, kBoxHeight / 2);
  box_->SetPicture(Showable(Png(4, 4, 0xff0000ff, 0xff0000ff)));
  box_->SetPicture(Showable(Png(4, 4, 0x0000ffff, 0x0000ffff)));
  EXPECT_TRUE((BoxPixel(kBoxWidth / 2, kBoxHeight / 2) == e2e::Rgb{0, 0, 255}));
  box_->SetPicture({});
  EXPECT_TRUE(RunLoopUntil([&] { return BoxPixel(kBoxWidth / 2, kBoxHeight / 2) == empty; }, 5s));
}

// The start of a picture still arriving, red above and blue below, shows its
// top part stretched over the box as the whole would be, and the box shows the
// rest once it has come. Plasma noise keeps each row's bytes in the file near
// its place.
TEST_F(PictureBoxTest, TheStartOfAPictureShowsItsTopPartAndGrows) {
  const auto reddish = [](const e2e::Rgb& rgb) { return rgb.red > 150 && rgb.blue < 110; };
  const auto bluish = [](const e2e::Rgb& rgb) { return rgb.blue > 150 && rgb.red < 110; };
  ShowAndSettle();
  for (const char* format : {"png", "gif"}) {
    const std::string bytes =
        Convert(std::string("\\( -size 160x60 plasma:red-red \\) \\( -size 160x60 plasma:blue-blue \\) -append ") +
                format + ":-");
    ASSERT_GT(bytes.size(), 10000u) << format;
    const std::span<const std::uint8_t> whole(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    PartialPicture partial;
    ASSERT_TRUE(partial.Grow(whole.first(whole.size() * 2 / 5))) << format;
    box_->SetPicture({partial.Shown(), {}});
    EXPECT_EQ(box_->ShownSize(), (Size{160, 120})) << format;
    EXPECT_TRUE(RunLoopUntil([&] { return reddish(BoxPixel(kBoxWidth / 2, kBoxHeight / 10)); }, 5s)) << format;
    EXPECT_FALSE(bluish(BoxPixel(kBoxWidth / 2, kBoxHeight * 9 / 10))) << format;

    ASSERT_TRUE(partial.Grow(whole)) << format;
    box_->SetPicture({partial.Shown(), {}});
    EXPECT_TRUE(RunLoopUntil([&] { return bluish(BoxPixel(kBoxWidth / 2, kBoxHeight * 9 / 10)); }, 5s)) << format;
    EXPECT_TRUE(reddish(BoxPixel(kBoxWidth / 2, kBoxHeight / 10))) << format;
    box_->SetPicture({});
  }
}

}  // namespace
}  // namespace zl::gtk

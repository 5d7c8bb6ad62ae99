// The hover preview's hot paths: the mouse-moved handler when the picture has not
// changed (every mouse movement), one timer tick (ten a second), and measuring a
// picture against decoding it.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <stdexcept>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "app/process_state.h"
#include "app/window_controls.h"
#include "platform/headless/headless_toolkit.h"
#include "preview/hover_preview.h"
#include "preview/image_size.h"
#include "tests/support/fixtures.h"

namespace zl {
namespace {

using namespace std::chrono_literals;

const ControlRef kMainBox = main_window::Control(main_window::kPictureBox);
const ControlRef kList = main_window::Control(main_window::kProductList);
const ControlRef kPreview = WindowRef(preview_window::kWindow);

// A 2000 x 2000 PNG with a smooth pattern: small to hold, but decoding it
// still inflates and unfilters every one of its 12 MB of pixels. A comment of
// `comment_size` bytes stands for metadata lying before the pixels.
Bytes LargePng(int side, std::size_t comment_size) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      guchar* pixel = pixels + y * stride + x * 3;
      pixel[0] = static_cast<guchar>(x);
      pixel[1] = static_cast<guchar>(y);
      pixel[2] = static_cast<guchar>(x ^ y);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  const std::string comment(comment_size, 'x');
  const gboolean saved = comment_size == 0 ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)
                                           : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr,
                                                                       "tEXt::Comment", comment.c_str(), nullptr);
  if (!saved) {
    throw std::runtime_error("cannot make the PNG");
  }
  Bytes png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

const Bytes& Png2000(std::size_t comment_size = 0) {
  static const Bytes plain = LargePng(2000, 0);
  static const Bytes commented = LargePng(2000, 3000);
  return comment_size == 0 ? plain : commented;
}

// The program's windows with entry 1 chosen and `picture` shown, the preview
// loaded and filled by a first movement, and shown by a tick.
struct HoverScene {
  explicit HoverScene(const Bytes& picture) {
    kit.RegisterWindow(MainWindowDesign(kit, process, Loaders{}));
    kit.RegisterWindow(PreviewWindowDesign(kit, state));
    kit.LoadWindow(main_window::kWindow);
    kit.ListAddItem(kList, "second", 1);
    kit.SetInt(kList, Property::kCurrentItem, 1);
    kit.SetBytes(kMainBox, Property::kPicture, picture);
    kit.MovePointer(kit.ScreenPointOf(kMainBox, {100, 80}));
    kit.StepTimers(100ms);
    if (kit.GetInt(kPreview, Property::kVisible) != 1) {
      throw std::runtime_error("the preview is not shown");
    }
  }

  ProcessState process;
  HoverState& state = process.hover;
  const HoverControls controls = ControlsForHover();
  // Last, so that it goes first: its windows' handlers use the state.
  HeadlessToolkit kit;
};

// Picture sizes: the demo's typical animated GIF is ~20 KB-300 KB.
Bytes PictureOfSize(std::int64_t size) {
  Bytes picture = Png2000();
  picture.resize(static_cast<std::size_t>(size), 0);  // past the PNG's end: never read by measuring
  return picture;
}

void BM_MouseMovedSamePicture(benchmark::State& run) {
  HoverScene scene(PictureOfSize(run.range(0)));
  const int measured = scene.kit.ShownPictureSizeCount();
  for (auto _ : run) OnMainPictureMouseMoved(scene.kit, scene.controls, scene.state);
  if (scene.kit.ShownPictureSizeCount() != measured) run.SkipWithError("the unchanged picture was measured");
}
BENCHMARK(BM_MouseMovedSamePicture)->Arg(16 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

// What the handler cannot avoid: reading MainWindow's picture and comparing it.
void BM_MouseMovedSamePicture_floor(benchmark::State& run) {
  HoverScene scene(PictureOfSize(run.range(0)));
  for (auto _ : run) {
    const Bytes shown = scene.kit.GetBytes(kMainBox, Property::kPicture);
    benchmark::DoNotOptimize(shown == scene.state.preview_picture);
  }
}
BENCHMARK(BM_MouseMovedSamePicture_floor)->Arg(16 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

void BM_TimerTick(benchmark::State& run) {
  HoverScene scene(PictureOfSize(run.range(0)));
  for (auto _ : run) OnMainTimer(scene.kit, scene.controls, scene.state);
  if (scene.kit.GetInt(kPreview, Property::kVisible) != 1) {
    run.SkipWithError("the tick hid the preview");
  }
}
BENCHMARK(BM_TimerTick)->Arg(16 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond);

void BM_ImageWidthPng2000(benchmark::State& run) {
  const Bytes& png = Png2000(static_cast<std::size_t>(run.range(0)));
  for (auto _ : run) {
    if (ImageWidth(png) != 2000) run.SkipWithError("wrong width");
  }
  run.SetLabel(std::to_string(png.size()) + " bytes");
}
// Arguments: bytes of metadata before the pixels.
BENCHMARK(BM_ImageWidthPng2000)->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);

// A full decode of the same bytes with gdk-pixbuf.
void BM_ImageWidthPng2000_floor(benchmark::State& run) {
  const Bytes& png = Png2000(static_cast<std::size_t>(run.range(0)));
  for (auto _ : run) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf == nullptr || gdk_pixbuf_get_width(pixbuf) != 2000) run.SkipWithError("no decode");
    g_object_unref(loader);
  }
}
BENCHMARK(BM_ImageWidthPng2000_floor)->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);

// A header that claims 60000 x 60000 pixels: measured without allocating them.
void BM_MeasureHugeHeader(benchmark::State& run) {
  const Bytes png = ReadPictureFixture("huge_header.png");
  for (auto _ : run) {
    if (MeasurePicture(png) != PictureSize{60000, 60000}) run.SkipWithError("wrong size");
  }
}
BENCHMARK(BM_MeasureHugeHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zl

BENCHMARK_MAIN();

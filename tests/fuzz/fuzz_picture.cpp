// Picture bytes as a server could send them, decoded the way the picture boxes
// decode them, with the first frames of an animation composed as they would be
// shown.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/picture/picture_decode.h"

namespace {

void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void CheckFrame(GdkPixbuf* frame, int width, int height) {
  Check(frame != nullptr, "every shown frame has pixels");
  Check(gdk_pixbuf_get_width(frame) == width && gdk_pixbuf_get_height(frame) == height,
        "frames have the animation's size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zl::Bytes bytes(data, data + size);

  const zl::Bytes png = zl::EmbeddedIconPng(bytes);
  if (!png.empty()) {
    Check(png.size() >= sizeof kPngSignature &&
              std::equal(std::begin(kPngSignature), std::end(kPngSignature), png.begin()),
          "an icon's embedded picture is a PNG");
    Check(std::search(bytes.begin(), bytes.end(), png.begin(), png.end()) != bytes.end(),
          "an icon's embedded PNG is cut out of the icon");
  }

  const zl::PictureAnimation animation = zl::DecodePicture(bytes);
  if (!animation) return 0;
  const int width = gdk_pixbuf_animation_get_width(animation.get());
  const int height = gdk_pixbuf_animation_get_height(animation.get());
  Check(width > 0 && height > 0, "a decoded picture has a size");
  if (gdk_pixbuf_animation_is_static_image(animation.get())) {
    CheckFrame(gdk_pixbuf_animation_get_static_image(animation.get()), width, height);
    return 0;
  }
  // Step through a few frames on a clock of our own, as a picture box would show them.
  // GTimeVal is deprecated, but it is what the iterator takes.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal clock = {0, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation.get(), &clock);
  for (int frame = 0; frame < 8; ++frame) {
    CheckFrame(gdk_pixbuf_animation_iter_get_pixbuf(iter), width, height);
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    if (delay < 0) break;
    g_time_val_add(&clock, static_cast<glong>(delay) * 1000 + 1000);
    gdk_pixbuf_animation_iter_advance(iter, &clock);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(iter);
  return 0;
}

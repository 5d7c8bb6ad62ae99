// Picture bytes as a slow server sends them: a box shows each growing start
// as the picture boxes do, while it arrives. The first input byte chooses how
// much each start grows by; the rest is the picture.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/picture/partial_picture.h"
#include "platform/picture/picture_format.h"

namespace {

void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + std::size_t{data[0]} * 16;
  const std::span<const std::uint8_t> picture(data + 1, size - 1);

  zl::PartialPicture partial;
  zl::Size shown_size;
  bool refused = false;
  for (std::size_t end = std::min(step, picture.size());; end = std::min(end + step, picture.size())) {
    const bool taken = partial.Grow(picture.first(end));
    Check(!(refused && taken), "a refused start stays refused");
    refused = !taken;
    const zl::PictureAnimation shown = partial.Shown();
    Check(!(refused && shown), "a refused start shows nothing");
    if (shown) {
      const zl::Size size_now = zl::SizeOf(shown);
      Check(size_now.width > 0 && size_now.height > 0, "what shows has a size");
      Check(std::uint64_t(size_now.width) * std::uint64_t(size_now.height) * 4 <= zl::kDecodedPictureBudget,
            "what shows fits the budget");
      Check(shown_size == zl::Size{} || shown_size == size_now, "what shows keeps its size as it grows");
      shown_size = size_now;
      GdkPixbuf* frame = gdk_pixbuf_animation_get_static_image(shown.get());
      Check(frame != nullptr && gdk_pixbuf_get_width(frame) == size_now.width &&
                gdk_pixbuf_get_height(frame) == size_now.height,
            "what shows has pixels of its size");
    }
    if (end == picture.size()) break;
  }
  return 0;
}

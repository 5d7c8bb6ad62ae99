#include "platform/gtk/picture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "platform/picture_format.h"

namespace zl::gtk {
namespace {

// One write() of a whole multi-frame GIF costs time growing with the square
// of its frame count; small chunks keep it linear.
constexpr std::size_t kChunk = 64 * 1024;

// Stops a loader whose picture would take more than the budget: a 0 x 0 size
// asked for in size-prepared makes every loader give up before it allocates.
struct BudgetCheck {
  std::uint64_t frames = 1;
  bool over = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<BudgetCheck*>(data);
  const std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4;
  if (bytes == 0 || bytes > kDecodedPictureBudget / check->frames) {
    check->over = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

PictureAnimation Load(std::span<const std::uint8_t> bytes) {
  // Only the six formats of the picture boxes, each by its own loader, and only
  // after the header fields gdk-pixbuf trusts have been checked.
  const std::optional<PictureFormat> format = SniffPictureFormat(bytes);
  if (!format || !PictureHeaderFits(*format, bytes, bytes.size())) return nullptr;
  BudgetCheck check;
  if (*format == PictureFormat::kGif) {
    const std::optional<GifOutline> outline = OutlineGif(bytes);
    if (!outline || outline->frame_off_screen || outline->pixels > kDecodedPictureBudget / 4) {
      return nullptr;
    }
    check.frames = std::max<std::uint64_t>(outline->frames, 1);
  }

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(PixbufLoaderName(*format), nullptr);
  if (!loader) return nullptr;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(&OnSizePrepared), &check);
  bool ok = true;
  for (std::size_t at = 0; ok && !check.over && at < bytes.size(); at += kChunk) {
    const std::size_t length = std::min(kChunk, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, length, nullptr);
  }
  // close() must run even after a failed write, or the loader complains when freed.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !check.over;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (animation) g_object_ref(animation);
  g_object_unref(loader);
  if (!animation) return nullptr;
  return PictureAnimation(animation, [](GdkPixbufAnimation* a) { g_object_unref(a); });
}

}  // namespace

Bytes EmbeddedIconPng(const Bytes& bytes) {
  const std::span<const std::uint8_t> png = LargestPngInIcon(bytes);
  return Bytes(png.begin(), png.end());
}

PictureAnimation DecodePicture(const Bytes& bytes) {
  if (PictureAnimation animation = Load(bytes)) return animation;
  if (SniffPictureFormat(bytes) != PictureFormat::kIcon) return nullptr;
  return Load(LargestPngInIcon(bytes));
}

}  // namespace zl::gtk

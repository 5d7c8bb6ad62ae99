#include "platform/picture/picture_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "platform/gobject_ptr.h"
#include "platform/picture/picture_format.h"

namespace zl {
namespace {

// The loaders are given the bytes 64 KiB at a time: gdk-pixbuf's GIF loader
// moves what is left of a write along after each block it reads, so one large
// write costs time growing with the square of its size (20 MB in one write:
// 44 s). That loader also starts a frame cut across writes over at each write,
// so a GIF piece ends where a frame ends, when one ends within the 64 KiB: 12
// frames of 480 x 300 then decode in 5.4 ms against 6.2 ms, 60 frames of
// 120 x 90 in 3.4 against 5.6 ms.
constexpr std::size_t kPiece = 64 * 1024;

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

  const auto loader =
      GObjectPtr<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new_with_type(PixbufLoaderName(*format), nullptr));
  if (!loader) return nullptr;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&OnSizePrepared), &check);
  bool ok = true;
  std::size_t frame_end = 0;  // GIF: where the frame being given ends
  for (std::size_t at = 0; ok && !check.over && at < bytes.size();) {
    std::size_t end = std::min(bytes.size(), at + kPiece);
    if (*format == PictureFormat::kGif) {
      if (frame_end <= at) frame_end = EndOfNextGifFrame(bytes, frame_end);
      end = std::min(end, frame_end);
    }
    ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, end - at, nullptr);
    at = end;
  }
  // close() must run even after a failed write, or the loader complains when freed.
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok && !check.over;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader.get()) : nullptr;
  if (!animation) return nullptr;
  // The loader owns what it gives; the picture outlives it.
  return AdoptShared(static_cast<GdkPixbufAnimation*>(g_object_ref(animation)));
}

}  // namespace

Bytes EmbeddedIconPng(const Bytes& bytes) {
  const std::span<const std::uint8_t> png = LargestPngInIcon(bytes);
  return Bytes(png.begin(), png.end());
}

Size SizeOf(const PictureAnimation& picture) {
  if (!picture) return {};
  return {gdk_pixbuf_animation_get_width(picture.get()), gdk_pixbuf_animation_get_height(picture.get())};
}

PictureAnimation DecodePicture(const Bytes& bytes) {
  if (PictureAnimation animation = Load(bytes)) return animation;
  if (SniffPictureFormat(bytes) != PictureFormat::kIcon) return nullptr;
  return Load(LargestPngInIcon(bytes));
}

}  // namespace zl

#include "platform/gtk/picture.h"

#include <algorithm>
#include <cstring>

namespace zl::gtk {
namespace {

// One write() of a whole multi-frame GIF costs time growing with the square
// of its frame count; small chunks keep it linear.
constexpr std::size_t kChunk = 64 * 1024;

PictureAnimation Load(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = true;
  for (std::size_t at = 0; ok && at < size; at += kChunk) {
    std::size_t length = std::min(kChunk, size - at);
    ok = gdk_pixbuf_loader_write(loader, data + at, length, nullptr);
  }
  // close() must run even after a failed write, or the loader complains when freed.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (animation) g_object_ref(animation);
  g_object_unref(loader);
  if (!animation) return nullptr;
  return PictureAnimation(animation, [](GdkPixbufAnimation* a) { g_object_unref(a); });
}

std::uint32_t ReadLe(const Bytes& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

Bytes EmbeddedIconPng(const Bytes& bytes) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 6 || ReadLe(bytes, 0, 2) != 0) return {};
  std::uint32_t type = ReadLe(bytes, 2, 2);
  if (type != 1 && type != 2) return {};
  std::size_t count = ReadLe(bytes, 4, 2);
  std::size_t best_offset = 0, best_size = 0, best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * i;
    if (entry + 16 > bytes.size()) break;
    // A stored 0 means 256 pixels.
    std::size_t width = bytes[entry] ? bytes[entry] : 256;
    std::size_t height = bytes[entry + 1] ? bytes[entry + 1] : 256;
    std::size_t size = ReadLe(bytes, entry + 8, 4);
    std::size_t offset = ReadLe(bytes, entry + 12, 4);
    if (offset > bytes.size() || size > bytes.size() - offset || size < sizeof kPngSignature) continue;
    if (std::memcmp(bytes.data() + offset, kPngSignature, sizeof kPngSignature) != 0) continue;
    if (width * height > best_area) {
      best_area = width * height;
      best_offset = offset;
      best_size = size;
    }
  }
  if (best_size == 0) return {};
  auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(best_offset);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(best_size));
}

PictureAnimation DecodePicture(const Bytes& bytes) {
  if (PictureAnimation animation = Load(bytes.data(), bytes.size())) return animation;
  Bytes png = EmbeddedIconPng(bytes);
  return Load(png.data(), png.size());
}

}  // namespace zl::gtk

// A floor of the whole-program benchmark: gdk-pixbuf decoding a picture file
// up to the pixels of its first frame, as a picture box needs them. The file
// is read before the clock starts; the time is the first decode of a fresh
// process, so it includes loading the format's loader, as the program pays.
// Writes one line: the milliseconds, the width and the height.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: program_decode_floor PICTURE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    std::fprintf(stderr, "program_decode_floor: cannot read %s\n", argv[1]);
    return 1;
  }

  // Fed in 64 KiB pieces: one write of a whole multi-frame GIF takes the
  // loader longer than several small ones, and a floor takes the faster way.
  constexpr std::size_t kChunk = 64 * 1024;
  const auto start = std::chrono::steady_clock::now();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kChunk, bytes.size() - at), nullptr);
  }
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  GdkPixbuf* frame = nullptr;
  GdkPixbufAnimationIter* frames = nullptr;
  if (animation != nullptr) {
    if (gdk_pixbuf_animation_is_static_image(animation)) {
      frame = gdk_pixbuf_animation_get_static_image(animation);
    } else {
      frames = gdk_pixbuf_animation_get_iter(animation, nullptr);
      frame = gdk_pixbuf_animation_iter_get_pixbuf(frames);
    }
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (frame == nullptr) {
    std::fprintf(stderr, "program_decode_floor: cannot decode %s\n", argv[1]);
    return 1;
  }
  std::printf("%.3f %d %d\n", took.count(), gdk_pixbuf_get_width(frame), gdk_pixbuf_get_height(frame));
  if (frames != nullptr) g_object_unref(frames);
  g_object_unref(loader);
  return 0;
}

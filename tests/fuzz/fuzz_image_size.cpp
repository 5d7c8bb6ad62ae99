// Picture headers as a server could send them, measured as the preview window
// measures them: from memory, and from a file holding the same bytes. Where the
// header gives a size and the picture also decodes, the decoded picture must have
// that size, or the preview window would be sized for another picture.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/picture/picture_decode.h"
#include "preview/image_size.h"

namespace {

void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

const std::filesystem::path& ScratchFile() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fuzz_image_size." + std::to_string(getpid()));
  return path;
}

zl::PictureSize MeasureAsFile(const zl::Bytes& bytes) {
  {
    std::ofstream file(ScratchFile(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return zl::MeasurePictureFile(ScratchFile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zl::Bytes bytes(data, data + size);
  const int width = zl::ImageWidth(bytes);
  const int height = zl::ImageHeight(bytes);
  Check(width >= 0 && height >= 0, "sizes are 0 or positive");
  Check((width > 0) == (height > 0), "a picture has both sizes or neither");
  const zl::PictureSize measured{width, height};
  Check(zl::MeasurePicture(bytes) == measured, "measuring again gives the same size");
  Check(MeasureAsFile(bytes) == measured, "the same bytes in a file measure the same");

  // Decoding is left to the picture target for pictures larger than this: here it
  // would only measure gdk-pixbuf's allocation of a header's claim.
  constexpr long kLargestCrossChecked = 4096L * 4096L;
  if (width == 0 || static_cast<long>(width) * height > kLargestCrossChecked) return 0;
  const zl::PictureAnimation animation = zl::DecodePicture(bytes);
  if (!animation) return 0;
  Check(gdk_pixbuf_animation_get_width(animation.get()) == width &&
            gdk_pixbuf_animation_get_height(animation.get()) == height,
        "a picture that decodes has the size its header gives");
  return 0;
}

#pragma once
// Natural width and height of a picture, read from its header only: nothing is
// decoded, so a header that claims a huge size measures at once. Formats are the
// ones the picture boxes show (BMP, GIF, JPEG, PNG, ICO, CUR); anything else, and
// anything too short or broken to carry a size, measures 0 x 0.

#include <cstdint>
#include <filesystem>

#include "platform/text/text.h"

namespace zl {

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Measures the bytes as picture contents. They are never taken for a file name:
// pictures come from the network, and a server must not make us open local files.
PictureSize MeasurePicture(const Bytes& picture);
int ImageWidth(const Bytes& picture);
int ImageHeight(const Bytes& picture);

// Measures the picture file at `path`, a path of our own choosing (never one that
// came from the network). Anything but a regular file measures 0 x 0, so a FIFO or
// a device cannot block or feed us forever.
PictureSize MeasurePictureFile(const std::filesystem::path& path);

}  // namespace zl

#pragma once
// A picture decoded while its bytes arrive, so that a box can show what has
// come. Each Grow gives the bytes so far; only what is new goes to the
// decoder, which keeps its own state and no copy of the bytes beside it.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/picture/picture_decode.h"

namespace zl {

// PNG, JPEG and GIF only: their decoders draw rows as they come, and their
// checks hold for a start of the file (BMP and icon checks need the whole
// length). The bytes so far pass the checks a whole picture passes, counted
// on what has come: a GIF's frames and their pixels, each header's size
// against the decoded-picture budget. One thread uses an object.
class PartialPicture {
 public:
  PartialPicture();
  ~PartialPicture();
  PartialPicture(const PartialPicture&) = delete;
  PartialPicture& operator=(const PartialPicture&) = delete;

  // Takes the bytes so far: the start given before, grown (a shorter start
  // changes nothing). False once they are refused: another format, a check
  // that fails or a decoder error; from then on it shows nothing.
  bool Grow(std::span<const std::uint8_t> so_far);
  // What has been decoded, as a still picture at the natural size the header
  // gives (rows still to come are as the decoder fills them: transparent for a
  // GIF); the first frame of a GIF. Null until the decoder has its header, and
  // once refused. Later Grows draw into it.
  PictureAnimation Shown() const;

 private:
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace zl

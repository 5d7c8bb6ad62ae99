#include "platform/picture/partial_picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <optional>

#include "platform/gobject_ptr.h"
#include "platform/picture/picture_format.h"

namespace zl {
namespace {

// As for a whole picture: bounded pieces (the GIF loader's cost grows with the
// square of one write) that end where a GIF frame ends.
constexpr std::size_t kPiece = 64 * 1024;
// Enough for every signature and a GIF's screen descriptor.
constexpr std::size_t kHeadNeeded = 16;

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  const std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4;
  if (bytes == 0 || bytes > kDecodedPictureBudget) {
    *static_cast<bool*>(data) = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

}  // namespace

struct PartialPicture::Decoder {
  ~Decoder() {
    // A loader must be closed before it is freed; what it says of the cut data is of no use.
    if (loader_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }
  bool Grow(std::span<const std::uint8_t> so_far);
  PictureAnimation Shown() const;
  void Refuse();
  // Where the piece to decode from `at` ends: a GIF's at the end of a frame,
  // when a whole one follows within the bytes.
  std::size_t GifPieceEnd(std::span<const std::uint8_t> so_far, std::size_t at);

  GObjectPtr<GdkPixbufLoader> loader_;
  std::optional<PictureFormat> format_;
  std::size_t fed_ = 0;
  std::size_t gif_frame_end_ = 0;  // the last whole frame's end found
  std::size_t gif_piece_end_ = 0;  // where the piece being given ends
  bool over_budget_ = false;       // set from the decoder's size-prepared
  bool refused_ = false;
};

PartialPicture::PartialPicture() : decoder_(std::make_unique<Decoder>()) {}
PartialPicture::~PartialPicture() = default;
bool PartialPicture::Grow(std::span<const std::uint8_t> so_far) { return decoder_->Grow(so_far); }
PictureAnimation PartialPicture::Shown() const { return decoder_->Shown(); }

void PartialPicture::Decoder::Refuse() {
  refused_ = true;
  if (loader_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  loader_.reset();
}

std::size_t PartialPicture::Decoder::GifPieceEnd(std::span<const std::uint8_t> so_far, std::size_t at) {
  // Only ends followed by more bytes are whole frames' ends: one at the end of
  // the bytes may be a frame cut short.
  while (gif_piece_end_ <= at) {
    const std::size_t end = EndOfNextGifFrame(so_far, gif_frame_end_);
    if (end >= so_far.size()) {
      gif_piece_end_ = so_far.size();
      break;
    }
    gif_frame_end_ = gif_piece_end_ = end;
  }
  return gif_piece_end_;
}

bool PartialPicture::Decoder::Grow(std::span<const std::uint8_t> so_far) {
  if (refused_) return false;
  if (so_far.size() <= fed_ || so_far.size() < kHeadNeeded) return true;
  if (!format_) {
    format_ = SniffPictureFormat(so_far);
    if (format_ != PictureFormat::kPng && format_ != PictureFormat::kJpeg && format_ != PictureFormat::kGif) {
      Refuse();
      return false;
    }
    loader_ = GObjectPtr<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new_with_type(PixbufLoaderName(*format_), nullptr));
    if (!loader_) {
      Refuse();
      return false;
    }
    g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(&OnSizePrepared), &over_budget_);
  }
  if (*format_ == PictureFormat::kGif) {
    // Counted on the bytes so far before the decoder sees them, so it never
    // holds more frames than the budget allows.
    const std::optional<GifOutline> outline = OutlineGif(so_far);
    if (!outline || outline->frame_off_screen || outline->pixels > kDecodedPictureBudget / 4) {
      Refuse();
      return false;
    }
  }
  while (fed_ < so_far.size()) {
    std::size_t end = std::min(so_far.size(), fed_ + kPiece);
    if (*format_ == PictureFormat::kGif) end = std::min(end, GifPieceEnd(so_far, fed_));
    if (!gdk_pixbuf_loader_write(loader_.get(), so_far.data() + fed_, end - fed_, nullptr) || over_budget_) {
      Refuse();
      return false;
    }
    fed_ = end;
  }
  return true;
}

PictureAnimation PartialPicture::Decoder::Shown() const {
  if (refused_ || !loader_) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_.get());
  if (!pixbuf) return nullptr;
  // One frame that does not loop: a still picture, holding the decoder's pixels.
  GdkPixbufSimpleAnim* still =
      gdk_pixbuf_simple_anim_new(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), 1.0f);
  gdk_pixbuf_simple_anim_add_frame(still, pixbuf);
  return AdoptShared(GDK_PIXBUF_ANIMATION(still));
}

}  // namespace zl

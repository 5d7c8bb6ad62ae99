#pragma once
// What can be told about picture file bytes before any decoder sees them: the
// format (only the six the picture boxes show), whether header fields that
// gdk-pixbuf trusts are sane, the directory of icons and cursors, and how many
// frames a GIF holds and where they end. Picture bytes come from the network,
// so every decoder of the program goes through these checks first.

#include <cstdint>
#include <optional>
#include <span>

namespace zl {

enum class PictureFormat { kPng, kJpeg, kGif, kBmp, kIcon };

// The format by its signature; none for anything else (SVG, TIFF, text, ...).
std::optional<PictureFormat> SniffPictureFormat(std::span<const std::uint8_t> head);

// The name of gdk-pixbuf's loader for the format (the icon loader reads cursors too).
const char* PixbufLoaderName(PictureFormat format);

// Bytes a header check may need to see of a BMP.
inline constexpr std::size_t kBmpHeadSize = 18;

// gdk-pixbuf's BMP and ICO loaders size a buffer from header fields before they
// check them, so a 60-byte file could make them allocate gigabytes. Checks those
// fields in `head`, the start of a picture of `total` bytes.
bool PictureHeaderFits(PictureFormat format, std::span<const std::uint8_t> head, std::uint64_t total);

// Whether `head`, the start of an icon or cursor file of `total` bytes, holds its
// whole directory and every image the directory lists lies within the file.
bool IconDirectoryFits(std::span<const std::uint8_t> head, std::uint64_t total);

// The embedded PNG of the icon's or cursor's largest PNG-stored image that lies
// within the bytes; an empty span when there is none. gdk-pixbuf refuses icons
// whose images are stored as PNG, as icons made since Windows Vista often are.
std::span<const std::uint8_t> LargestPngInIcon(std::span<const std::uint8_t> icon);

// A GIF's logical screen, the number of frames (image descriptors) in the bytes
// and the pixels a decoder may hold for them (each frame at least the screen),
// counted without decoding; none when the bytes are not a GIF.
struct GifOutline {
  int width = 0;
  int height = 0;
  std::uint64_t frames = 0;
  std::uint64_t pixels = 0;
  // A frame begins right of the screen. gdk-pixbuf composes such a frame with a
  // negative row length and writes outside its buffer.
  bool frame_off_screen = false;
};
std::optional<GifOutline> OutlineGif(std::span<const std::uint8_t> gif);

// Where the first whole frame after `from` ends in a GIF's bytes: `from` is 0
// or an end this gave before, and the bytes between make whole blocks, the
// screen descriptor first. The end of the bytes when no whole frame follows.
// gdk-pixbuf's GIF loader decodes fastest when given one frame per write.
std::size_t EndOfNextGifFrame(std::span<const std::uint8_t> gif, std::size_t from);

// The most a decoded picture may take: frames x width x height x 4 bytes.
inline constexpr std::uint64_t kDecodedPictureBudget = std::uint64_t{1} << 30;

}  // namespace zl

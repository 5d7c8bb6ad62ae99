#include "platform/picture/picture_format.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zl {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
// A BMP's colour count ends here: file header 14 bytes, then 36 of the info header.
constexpr std::size_t kBmpColoursUsedEnd = 50;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

unsigned Le16(const std::uint8_t* at) { return at[0] | (unsigned{at[1]} << 8); }

std::uint32_t Le32(const std::uint8_t* at) {
  return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Where a GIF's blocks begin: after the screen descriptor and its colour table
// of 2^(n+1) entries.
std::size_t FirstGifBlock(std::span<const std::uint8_t> gif) {
  std::size_t at = 13;
  if (gif[10] & 0x80) at += 3 * (std::size_t{2} << (gif[10] & 0x07));
  return at;
}

// Skips a run of data sub-blocks; false when the bytes end first.
bool SkipSubBlocks(std::span<const std::uint8_t> gif, std::size_t& at) {
  while (at < gif.size()) {
    const std::size_t length = gif[at];
    at += 1 + length;
    if (length == 0) return true;
  }
  return false;
}

struct GifBlock {
  std::size_t end = 0;  // just past the block; past the bytes when they end inside it
  bool image = false;   // an image, whose descriptor begins the block
  bool whole = true;
};

// The block at `at`, read as gdk-pixbuf reads it; none at the trailer, at the
// end of the bytes, or when an image's descriptor is cut short.
std::optional<GifBlock> ReadGifBlock(std::span<const std::uint8_t> gif, std::size_t at) {
  if (at >= gif.size() || gif[at] == 0x3B) return std::nullopt;
  GifBlock block;
  if (gif[at] == 0x21) {  // extension: label, then sub-blocks
    block.end = at + 2;
    block.whole = SkipSubBlocks(gif, block.end);
  } else if (gif[at] == 0x2C) {  // image: descriptor, local colour table, code size, data
    if (at + 10 > gif.size()) return std::nullopt;
    const std::uint8_t flags = gif[at + 9];
    block.image = true;
    block.end = at + 10;
    if (flags & 0x80) block.end += 3 * (std::size_t{2} << (flags & 0x07));
    block.end += 1;
    block.whole = SkipSubBlocks(gif, block.end);
  } else {
    block.end = at + 1;  // gdk-pixbuf skips a byte that begins no block and reads on, so must we
  }
  return block;
}

}  // namespace

std::optional<PictureFormat> SniffPictureFormat(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv)) return PictureFormat::kPng;
  if (StartsWith(head, "\xff\xd8\xff"sv)) return PictureFormat::kJpeg;
  if (StartsWith(head, "GIF87a"sv) || StartsWith(head, "GIF89a"sv)) return PictureFormat::kGif;
  if (StartsWith(head, "BM"sv)) return PictureFormat::kBmp;
  // Icon or cursor directory: reserved 0, type 1 or 2, at least one image.
  if ((StartsWith(head, "\0\0\1\0"sv) || StartsWith(head, "\0\0\2\0"sv)) && head.size() >= 6 &&
      (head[4] != 0 || head[5] != 0)) {
    return PictureFormat::kIcon;
  }
  return std::nullopt;
}

const char* PixbufLoaderName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "png";
    case PictureFormat::kJpeg:
      return "jpeg";
    case PictureFormat::kGif:
      return "gif";
    case PictureFormat::kBmp:
      return "bmp";
    case PictureFormat::kIcon:
      return "ico";
  }
  return "";
}

bool PictureHeaderFits(PictureFormat format, std::span<const std::uint8_t> head, std::uint64_t total) {
  switch (format) {
    case PictureFormat::kBmp: {
      if (head.size() < kBmpHeadSize) return false;
      const std::uint32_t pixels_offset = Le32(head.data() + 10);
      const std::uint32_t info_size = Le32(head.data() + 14);  // 12 (OS/2) to 124 (version 5)
      if (info_size < 12 || info_size > 124 || pixels_offset > total) return false;
      // Headers of 40 bytes and more give the palette's colour count, for which the
      // loader allocates before checking it; the palette must lie within the file.
      if (info_size < 40) return true;
      if (head.size() < kBmpColoursUsedEnd) return false;
      return std::uint64_t{Le32(head.data() + kBmpColoursUsedEnd - 4)} * 4 <= total;
    }
    case PictureFormat::kIcon:
      return IconDirectoryFits(head, total);
    default:
      return true;
  }
}

bool IconDirectoryFits(std::span<const std::uint8_t> head, std::uint64_t total) {
  if (head.size() < kHeaderSize) return false;
  const std::size_t count = Le16(head.data() + 4);
  if (head.size() < kHeaderSize + count * kEntrySize) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = head.data() + kHeaderSize + i * kEntrySize;
    const std::uint32_t size = Le32(entry + 8);
    const std::uint32_t offset = Le32(entry + 12);
    if (offset > total || size > total - offset) return false;
  }
  return true;
}

std::span<const std::uint8_t> LargestPngInIcon(std::span<const std::uint8_t> icon) {
  if (icon.size() < kHeaderSize) return {};
  const unsigned type = Le16(icon.data() + 2);
  if (Le16(icon.data()) != 0 || (type != 1 && type != 2)) return {};
  const std::size_t count = Le16(icon.data() + 4);
  if (icon.size() < kHeaderSize + count * kEntrySize) return {};

  // The largest of the PNG-stored images, as the picture boxes choose.
  std::span<const std::uint8_t> best;
  unsigned best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = icon.data() + kHeaderSize + i * kEntrySize;
    // A stored 0 means 256 pixels.
    const unsigned width = entry[0] == 0 ? 256 : entry[0];
    const unsigned height = entry[1] == 0 ? 256 : entry[1];
    const std::uint32_t size = Le32(entry + 8);
    const std::uint32_t offset = Le32(entry + 12);
    if (offset > icon.size() || size > icon.size() - offset || size < kPngSignature.size()) continue;
    const auto image = icon.subspan(offset, size);
    if (!std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) continue;
    if (width * height > best_area) {
      best_area = width * height;
      best = image;
    }
  }
  return best;
}

std::optional<GifOutline> OutlineGif(std::span<const std::uint8_t> gif) {
  if (SniffPictureFormat(gif) != PictureFormat::kGif || gif.size() < 13) return std::nullopt;
  GifOutline outline;
  outline.width = static_cast<int>(Le16(gif.data() + 6));
  outline.height = static_cast<int>(Le16(gif.data() + 8));
  std::size_t at = FirstGifBlock(gif);
  while (const std::optional<GifBlock> block = ReadGifBlock(gif, at)) {
    // A frame whose data is cut short still counts: the decoder holds its pixels.
    if (block->image) {
      if (Le16(gif.data() + at + 1) > unsigned(outline.width)) outline.frame_off_screen = true;
      const std::uint64_t frame_area = std::uint64_t{Le16(gif.data() + at + 5)} * Le16(gif.data() + at + 7);
      outline.pixels += std::max(frame_area, std::uint64_t(outline.width) * std::uint64_t(outline.height));
      ++outline.frames;
    }
    if (!block->whole) break;
    at = block->end;
  }
  return outline;
}

std::size_t EndOfNextGifFrame(std::span<const std::uint8_t> gif, std::size_t from) {
  if (gif.size() < 13) return gif.size();
  std::size_t at = from == 0 ? FirstGifBlock(gif) : from;
  while (const std::optional<GifBlock> block = ReadGifBlock(gif, at)) {
    if (!block->whole) break;
    at = block->end;
    if (block->image) return at;
  }
  return gif.size();
}

}  // namespace zl

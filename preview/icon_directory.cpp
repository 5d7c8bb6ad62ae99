/*
 * Reads the little-endian directory of an icon or cursor and checks bounds before following any
 * entry. One function judges whether the directory and its listed images fit a file of a stated
 * length, and needs only the file's start; the other returns a view into the caller's bytes, so
 * those must outlive the result.
 */
#include "preview/icon_directory.h"

#include <algorithm>
#include <array>

namespace zl {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

unsigned Le16(const std::uint8_t* at) { return at[0] | (unsigned{at[1]} << 8); }

std::uint32_t Le32(const std::uint8_t* at) {
  return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

}  // namespace

bool IconDirectoryFits(std::span<const std::uint8_t> head, std::uint64_t total) {
  if (head.size() < kHeaderSize) return false;
  const std::size_t count = Le16(head.data() + 4);
  // The count has 16 bits, so this sum is at most 6 + 65535 * 16 = 1048566 and cannot wrap.
  if (head.size() < kHeaderSize + count * kEntrySize) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = head.data() + kHeaderSize + i * kEntrySize;
    const std::uint32_t size = Le32(entry + 8);
    const std::uint32_t offset = Le32(entry + 12);
    // Adding offset and size could wrap in 32 bits, so the room left is compared instead: total
    // 100, offset 90 and size 20 fail because 20 > 10.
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
    // An entry that does not fit is skipped, not fatal. The minimum size also keeps the signature
    // comparison inside the image.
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

}  // namespace zl

#pragma once
// The directory of a Windows icon (ICO) or cursor (CUR) file. gdk-pixbuf refuses
// icons whose images are stored as PNG, as icons made since Windows Vista often
// are; the picture inside such an entry is an ordinary PNG file.

#include <cstdint>
#include <span>

namespace zl {

// Whether `head`, the start of an icon or cursor file of `total` bytes, holds its
// whole directory and every image the directory lists lies within the file.
bool IconDirectoryFits(std::span<const std::uint8_t> head, std::uint64_t total);

// The embedded PNG of the icon's or cursor's largest PNG-stored image that lies
// within the bytes; an empty span when there is none.
std::span<const std::uint8_t> LargestPngInIcon(std::span<const std::uint8_t> icon);

}  // namespace zl

#pragma once
// Tells which bytes of a code-page-936 text begin a character, walking forward
// 64 bytes at a time. A byte of 0x80 or above begins a two-byte character, so
// whether a byte is a trail byte depends on everything before it; the block walk
// keeps the character-stepping searches close to the speed of a plain memmem.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zl {

class CharBoundaries {
 public:
  // Position 0 of `text` is taken to begin a character.
  explicit CharBoundaries(std::string_view text) : text_(text) {}

  // Positions asked must not decrease from one call to the next.
  bool IsBoundary(std::size_t position) {
    // Blocks wholly before the position only pass on whether they end inside a
    // character, which is cheaper than their full mask.
    while (position >= block_end_ + kBlock) Skip();
    while (position >= block_end_) Advance();
    return ((trail_mask_ >> (position + kBlock - block_end_)) & 1U) == 0;
  }

  static constexpr std::size_t kBlock = 64;

  // Bit i is set when byte i of the 64 bytes at `bytes` (fewer at the end) is 0x80 or above.
  static std::uint64_t HighBytes(const unsigned char* bytes, std::size_t count);
  // Bit i is set when byte i of a block is a trail byte, given which bytes are high
  // and whether the block's first byte is the trail of a character begun before it.
  static std::uint64_t TrailBytes(std::uint64_t high, bool first_is_trail, bool* last_is_lead);
  // Whether the block's last byte begins a character, computed alone.
  static bool LastIsLead(std::uint64_t high, bool first_is_trail);

 private:
  void Advance();
  void Skip();
  std::uint64_t NextHighBytes() const;

  std::string_view text_;
  std::size_t block_end_ = 0;  // the walked bytes end here; the mask is of the last 64
  std::uint64_t trail_mask_ = 0;
  bool next_starts_with_trail_ = false;
};

}  // namespace zl

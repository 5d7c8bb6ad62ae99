#include "platform/text/char_boundaries.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zl {
namespace {
constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
constexpr std::uint64_t kOddBits = ~kEvenBits;
}  // namespace

std::uint64_t CharBoundaries::HighBytes(const unsigned char* bytes, std::size_t count) {
  if (count < kBlock) {
    unsigned char padded[kBlock] = {};
    std::memcpy(padded, bytes, count);
    return HighBytes(padded, kBlock);
  }
#if defined(__SSE2__)
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(chunk))) << (16 * part);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) mask |= static_cast<std::uint64_t>(bytes[i] >> 7) << i;
  return mask;
#endif
}

std::uint64_t CharBoundaries::TrailBytes(std::uint64_t high, bool first_is_trail, bool* last_is_lead) {
  // Within a run of high bytes, leads and trails alternate from the run's first byte.
  // Adding each even-placed run start to the mask clears exactly the runs that start
  // on an even bit; the rest start on an odd bit.
  const std::uint64_t lead_candidates = first_is_trail ? (high & ~1ULL) : high;
  const std::uint64_t run_starts = lead_candidates & ~(lead_candidates << 1);
  const std::uint64_t runs_from_even = lead_candidates & ~(lead_candidates + (run_starts & kEvenBits));
  const std::uint64_t runs_from_odd = lead_candidates & ~runs_from_even;
  const std::uint64_t leads = (runs_from_even & kEvenBits) | (runs_from_odd & kOddBits);
  *last_is_lead = (leads >> 63) != 0;
  return (leads << 1) | (first_is_trail ? 1U : 0U);
}

bool CharBoundaries::LastIsLead(std::uint64_t high, bool first_is_trail) {
  const std::uint64_t lead_candidates = first_is_trail ? (high & ~1ULL) : high;
  if ((lead_candidates >> 63) == 0) return false;
  // The run of high bytes ending the block begins a character: it follows a byte
  // below 0x80 (which always ends a character), the block's start, or the trail
  // byte that starts the block. Leads and trails alternate from there.
  const int run_start = 64 - std::countl_one(lead_candidates);
  return (63 - run_start) % 2 == 0;
}

std::uint64_t CharBoundaries::NextHighBytes() const {
  const std::size_t block_start = block_end_;
  const std::size_t count = block_start < text_.size() ? std::min(kBlock, text_.size() - block_start) : 0;
  return count == 0 ? 0 : HighBytes(reinterpret_cast<const unsigned char*>(text_.data()) + block_start, count);
}

void CharBoundaries::Skip() {
  next_starts_with_trail_ = LastIsLead(NextHighBytes(), next_starts_with_trail_);
  block_end_ += kBlock;
}

void CharBoundaries::Advance() {
  const std::uint64_t high = NextHighBytes();
  block_end_ += kBlock;
  bool last_is_lead = false;
  trail_mask_ = TrailBytes(high, next_starts_with_trail_, &last_is_lead);
  next_starts_with_trail_ = last_is_lead;
}

}  // namespace zl

#pragma once
// How much memory preview pictures may take while they download, and kept.

#include <cstddef>

namespace zl {

// The largest body one preview picture may have. A product preview, an
// animated GIF included, is a few MiB at most (a GIF of some hundred frames at
// window size stays under 10 MiB); 16 MiB takes the largest of those while a
// broken or hostile server gets no more.
inline constexpr std::size_t kMaxPictureBody = std::size_t{16} << 20;

// All picture bodies arriving or held by their requests together: the latest
// choice's, the first entry's fetched ahead, and one left behind that has not
// noticed yet that it is no longer wanted.
inline constexpr std::size_t kPictureBodyBudget = 3 * kMaxPictureBody;

// The downloaded pictures the entries keep, most recently shown first, so that
// an entry chosen again shows its picture at once and is only asked whether it
// changed. 32 MiB keeps a hundred and more ordinary previews (a few hundred KiB
// each; the demo's is 289 KB) and two of the largest (kMaxPictureBody), while
// browsing a catalogue of any length costs no more; an entry whose picture was
// let go fetches it again when chosen.
inline constexpr std::size_t kKeptPictureBudget = std::size_t{32} << 20;

}  // namespace zl

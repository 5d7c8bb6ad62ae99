#pragma once
// How much memory preview pictures may take while they download.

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

}  // namespace zl

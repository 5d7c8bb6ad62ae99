#pragma once
// Whether a transfer that WebKit reports as over brought the whole file, and the
// few words that say why not. Plain data in, plain data out: no WebKit here.

#include <cstdint>
#include <optional>
#include <string>

namespace zl::gtk {

enum class TransferEnd {
  kFinished,     // WebKit's "finished" without a "failed" before it
  kNetwork,      // "failed" with a network error
  kCancelled,    // "failed" because the download was cancelled
  kDestination,  // "failed" while writing the file
};

struct Transfer {
  TransferEnd end = TransferEnd::kFinished;
  std::uint64_t received = 0;
  // The length the server announced (Content-Length without a content coding);
  // none for chunked or connection-delimited bodies.
  std::optional<std::uint64_t> announced;
  std::string error;  // WebKit's message for a failure, may be empty
};

struct Outcome {
  bool complete = false;
  bool cancelled = false;
  std::string reason;  // empty when complete
};

Outcome JudgeTransfer(const Transfer& transfer);

// "10.0 MB" and the like, for reasons and the progress line.
std::string ByteCount(std::uint64_t bytes);

}  // namespace zl::gtk

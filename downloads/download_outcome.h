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
  std::string reason;    // empty when complete
  bool checked = false;  // complete, and held to an announced length
};

Outcome JudgeTransfer(const Transfer& transfer);

// "10.0 MB" and the like, for reasons and the progress line.
std::string ByteCount(std::uint64_t bytes);

// What the window says of a transfer that ended cleanly with no announced
// length: it may be whole or cut, and it says so.
std::string UncheckedNote(std::uint64_t received);

// Why a page may not take a step to an address of this scheme (lower case),
// empty when it may: the web only, and never from https back to plain http,
// as for the catalogue. `redirect`: the server's redirect, not the page's own.
std::string RefusedStep(const std::string& scheme, bool was_secure, bool redirect);

struct TransferProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;           // 0: not announced
  double bytes_per_second = -1;      // below 0: not known yet
  std::int64_t stalled_seconds = 0;  // 0: data is arriving
};

// The progress line of a running transfer: "1.2 MB / 3.8 MB • 200.0 KB/s • 还剩 13 秒".
std::string ProgressLine(const TransferProgress& progress);

}  // namespace zl::gtk

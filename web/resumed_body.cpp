#include "web/resumed_body.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "web/header_cookie.h"

namespace zl {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The value of a header, its name in any case (HTTP/2 sends lower case); empty when absent.
Text HeaderOf(const Text& headers, std::string_view name) {
  for (const Text& line : TextSplit(headers, "\r\n")) {
    if (SameNoCase(HeaderName(line), name)) return HeaderValue(line);
  }
  return {};
}

std::optional<long long> NumberOf(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*").
struct ContentRange {
  long long first = 0;
  long long last = 0;
  long long total = -1;
};

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = NumberOf(value.substr(0, dash));
  const auto last = NumberOf(value.substr(dash + 1, slash - dash - 1));
  const std::string_view total_text = value.substr(slash + 1);
  const auto total = total_text == "*" ? std::optional<long long>(-1) : NumberOf(total_text);
  if (!first || !last || !total || *last < *first) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

// What can tell the same file from a changed one in If-Range: a strong ETag (a
// weak one may not be used there), else the modification date.
Text ValidatorOf(const Text& headers) {
  const Text etag = HeaderOf(headers, "ETag");
  if (!etag.empty() && !etag.starts_with("W/")) return etag;
  return HeaderOf(headers, "Last-Modified");
}

bool IsEncoded(const Text& headers) {
  const Text coding = HeaderOf(headers, "Content-Encoding");
  return !coding.empty() && !SameNoCase(coding, "identity");
}

}  // namespace

Text ResumedBody::RequestHeaders() const {
  if (kept_.empty()) return {};
  return TextConcat("Range: bytes=", std::to_string(kept_.size()), "-\r\nIf-Range: ", validator_,
                    "\r\nAccept-Encoding: identity");
}

void ResumedBody::KeepCut(int status, const Text& headers, Bytes bytes) {
  const bool ranges_refused = SameNoCase(HeaderOf(headers, "Accept-Ranges"), "none");
  if (bytes.empty() || IsEncoded(headers) || ranges_refused) {
    // Nothing to continue; a 206 that brought nothing leaves what was kept.
    if (!(status == 206 && bytes.empty())) Forget();
    return;
  }
  if (status == 200) {
    const Text validator = ValidatorOf(headers);
    if (validator.empty()) {
      Forget();
      return;
    }
    kept_ = std::move(bytes);
    validator_ = validator;
    const auto length = NumberOf(HeaderOf(headers, "Content-Length"));
    total_ = length ? *length : -1;
    return;
  }
  const std::optional<ContentRange> range = ParseContentRange(HeaderOf(headers, "Content-Range"));
  if (status != 206 || kept_.empty() || !range || range->first != static_cast<long long>(kept_.size())) {
    Forget();
    return;
  }
  kept_.insert(kept_.end(), bytes.begin(), bytes.end());
}

Bytes ResumedBody::Join(int& status, const Text& headers, Bytes body) {
  if (status != 206) {
    // A whole body replaces what was kept; an error answer (a 503 while the
    // server restarts) keeps it for the next attempt.
    if ((status >= 200 && status <= 299) || status == 416) Forget();
    return body;
  }
  const std::optional<ContentRange> range = ParseContentRange(HeaderOf(headers, "Content-Range"));
  const long long kept = static_cast<long long>(kept_.size());
  const bool continues = !kept_.empty() && range && range->first == kept && !IsEncoded(headers) &&
                         range->last - range->first + 1 == static_cast<long long>(body.size()) &&
                         (range->total < 0 || range->total == range->last + 1) &&
                         (total_ < 0 || range->total < 0 || range->total == total_);
  if (!continues) {
    // Not the rest of what is kept: the attempt failed (a 206 counts as no answer).
    Forget();
    return body;
  }
  Bytes whole = std::move(kept_);
  whole.insert(whole.end(), body.begin(), body.end());
  Forget();
  status = 200;
  return whole;
}

void ResumedBody::Forget() {
  Bytes().swap(kept_);
  validator_.clear();
  total_ = -1;
}

}  // namespace zl

#pragma once
// A body whose transfer was cut, kept so that the next request for the same
// address asks only for the rest (Range), and only if the server still has the
// same file (If-Range with its ETag or Last-Modified): a changed file answers
// whole, so two versions are never spliced.
//
//   ResumedBody rest;
//   Text headers = rest.RequestHeaders();       // before each attempt
//   ... request with `headers`; on a cut: rest.KeepCut(cut_headers, cut_bytes)
//   Bytes whole = rest.Join(status, returned_headers, std::move(body));

#include <cstddef>

#include "platform/text/text.h"

namespace zl {

class ResumedBody {
 public:
  // The request lines that ask for the rest (CR LF between them), empty when
  // nothing is kept. Asks for no content coding: a range of a compressed body
  // cannot be decoded on its own.
  Text RequestHeaders() const;

  // After a transfer that was cut: `headers` are the lines of the response (a
  // 200 or the 206 that answered RequestHeaders) and `bytes` what arrived of its
  // body. Kept when the server named the file strongly enough to ask for the
  // rest of the same one; otherwise what was kept is forgotten.
  void KeepCut(int status, const Text& headers, Bytes bytes);

  // After a response that came whole: the whole body. A 206 that continues what
  // is kept is joined to it and `status` becomes 200; anything else is taken as
  // it came. What was kept is forgotten, except after an error status.
  Bytes Join(int& status, const Text& headers, Bytes body);

  std::size_t size() const { return kept_.size(); }
  void Forget();

 private:
  Bytes kept_;
  Text validator_;        // a strong ETag, else the Last-Modified date
  long long total_ = -1;  // the whole file's length when known
};

}  // namespace zl

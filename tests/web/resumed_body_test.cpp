// Continuing a cut body: only the rest of the same file is asked for and joined.

#include "web/resumed_body.h"

#include <gtest/gtest.h>

#include <string>

namespace zl {
namespace {

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Each case keeps the four bytes `abcd`, so a continuation asks from offset 4, as `bytes=4-`. An
// empty `asked` means that the kept bytes may not be continued, and the next request gets no extra
// lines.
TEST(ResumedBody, ACutBodyIsContinuedOnlyWhenTheServerNamesItsFileStrongly) {
  struct Case {
    const char* what;
    int status;
    Text headers;
    Text asked;  // the next request's lines
  };
  const Case cases[] = {
      {"a strong ETag", 200, "ETag: \"v1\"\r\nContent-Length: 10\r\n",
       "Range: bytes=4-\r\nIf-Range: \"v1\"\r\nAccept-Encoding: identity"},
      {"a weak ETag gives way to the date", 200, "etag: W/\"v1\"\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\n",
       "Range: bytes=4-\r\nIf-Range: Sat, 02 Jan 2027 10:00:00 GMT\r\nAccept-Encoding: identity"},
      {"a weak ETag alone", 200, "ETag: W/\"v1\"\r\n", ""},
      {"no validator", 200, "Content-Length: 10\r\n", ""},
      {"a compressed body", 200, "ETag: \"v1\"\r\nContent-Encoding: gzip\r\n", ""},
      {"ranges refused", 200, "ETag: \"v1\"\r\nAccept-Ranges: none\r\n", ""},
      {"a part that continues nothing", 206, "ETag: \"v1\"\r\nContent-Range: bytes 0-9/10\r\n", ""},
  };
  for (const Case& c : cases) {
    ResumedBody rest;
    EXPECT_EQ(rest.RequestHeaders(), "") << c.what;
    rest.KeepCut(c.status, c.headers, BytesOf("abcd"));
    EXPECT_EQ(rest.RequestHeaders(), c.asked) << c.what;
  }
}

// Each case starts with four bytes kept of ten, so the answer that fits is a 206 for 4-9/10
// carrying six bytes: 4 + 6 = 10. The other answers come back just as they arrived.
TEST(ResumedBody, OnlyTheRestOfWhatIsKeptIsJoined) {
  struct Case {
    const char* what;
    int status;
    Text headers;
    std::string body;
    int status_after;
    std::string whole;
    std::size_t kept_after;
  };
  const Case cases[] = {
      {"the rest", 206, "Content-Range: bytes 4-9/10\r\n", "efghij", 200, "abcdefghij", 0},
      {"a changed file, whole", 200, "ETag: \"v2\"\r\n", "0123456789", 200, "0123456789", 0},
      {"a part from elsewhere", 206, "Content-Range: bytes 2-9/10\r\n", "cdefghij", 206, "cdefghij", 0},
      {"a part of another length", 206, "Content-Range: bytes 4-11/12\r\n", "efghijkl", 206, "efghijkl", 0},
      {"a short part", 206, "Content-Range: bytes 4-9/10\r\n", "ef", 206, "ef", 0},
      {"an error answer keeps what came", 503, "Retry-After: 5\r\n", "busy", 503, "busy", 4},
      {"an unsatisfiable range forgets it", 416, "", "", 416, "", 0},
  };
  for (const Case& c : cases) {
    ResumedBody rest;
    rest.KeepCut(200, "ETag: \"v1\"\r\nContent-Length: 10\r\n", BytesOf("abcd"));
    // Join may change the status it is given: after joining, 206 becomes 200, since the caller
    // then holds the whole file. The cases are const, so a copy is passed.
    int status = c.status;
    EXPECT_EQ(rest.Join(status, c.headers, BytesOf(c.body)), BytesOf(c.whole)) << c.what;
    EXPECT_EQ(status, c.status_after) << c.what;
    // The kept bytes are used up or dropped except after the 503, which tells nothing about the
    // file, so the four bytes stay for a later try.
    EXPECT_EQ(rest.size(), c.kept_after) << c.what;
  }
}

TEST(ResumedBody, ACutRestGrowsWhatIsKept) {
  ResumedBody rest;
  rest.KeepCut(200, "ETag: \"v1\"\r\n", BytesOf("abcd"));
  // The cut part is appended because its range starts at 4, just where the kept bytes end. That
  // makes 4 + 2 = 6 bytes, so the next request asks from 6.
  rest.KeepCut(206, "ETag: \"v1\"\r\nContent-Range: bytes 4-9/10\r\n", BytesOf("ef"));
  EXPECT_EQ(rest.size(), 6u);
  EXPECT_EQ(rest.RequestHeaders(), "Range: bytes=6-\r\nIf-Range: \"v1\"\r\nAccept-Encoding: identity");
  // A cut part that does not start where the kept bytes end is dropped with them.
  rest.KeepCut(206, "ETag: \"v1\"\r\nContent-Range: bytes 8-9/10\r\n", BytesOf("ij"));
  EXPECT_EQ(rest.size(), 0u);
}

}  // namespace
}  // namespace zl

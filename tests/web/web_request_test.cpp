/*
 * Sends real requests with WebRequest, mostly to a local test server, and checks the returned body
 * together with what is written through the caller's pointers. The path in the address picks the
 * server's behaviour: `/_echo` gives back the request as it arrived, for Echo to take apart, while
 * others shape the body, its pace, its headers or a redirect. A request that fails gives an empty
 * body and status 0, so many tests preset -1 or "stale" to show that an output was really written.
 * `Server()` is shared between tests, so request counts taken from it are compared as before and
 * after. Tests that need TLS, a root directory or a peer that never accepts set up their own.
 */
#include "web/web_request.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/text/code_page.h"
#include "tests/web/web_test_support.h"

namespace zl {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The header text expected when the caller gives none; the last line has no line break after it.
// `URL` is a placeholder that WithUrl replaces, because the Referer is the requested address
// itself and so differs from test to test.
const Text kDefaultHeaders = [] {
  return Text(
      "Accept: */*\r\nReferer: URL\r\nAccept-Language: zh-cn\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
      "Content-Type: application/x-www-form-urlencoded");
}();

Text WithUrl(Text text, const Text& url) { return TextReplace(text, "URL", url); }

// The bytes the server sends for a body of a given size, so both sides must keep the same rule. As
// 251 is not a power of two, a block that lands in the wrong place shows up: byte 251 is 0 again,
// but byte 256 is 5 and byte 4096 is 80.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// Asks the server how often a path was requested, using WebRequest itself. If that request fails
// the body is empty and std::stoi throws, which ends the test instead of giving a false zero.
int CountOf(const std::string& path) {
  return std::stoi(AsString(WebRequest({.url = Server().Url("/_count?path=" + path)})));
}

TEST(WebRequest, GetWithOnlyTheAddressGivesTheBody) {
  EXPECT_EQ(AsString(WebRequest({.url = Server().Url("/_body?text=hello%20world")})), "hello world");
}

TEST(WebRequest, SendsExactlyTheDefaultHeadersAndWritesThemBack) {
  const Text url = Server().Url("/_echo");
  Text headers;
  int status = -1;
  const Echo echo(WebRequest({.url = url, .headers = &headers, .status = &status}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(headers, WithUrl(kDefaultHeaders, url));
  EXPECT_EQ(echo.request_line, "GET /_echo");
  // Besides Host, curl adds only the encodings it can decode.
  EXPECT_EQ(echo.Names(), (std::vector<std::string>{"Host", "Accept-Encoding", "Accept", "Referer", "Accept-Language",
                                                    "User-Agent", "Content-Type"}));
  // Only gzip is looked for, because the full list depends on the decoders curl was built with.
  EXPECT_NE(echo.Value("Accept-Encoding").find("gzip"), std::string::npos) << echo.Value("Accept-Encoding");
  EXPECT_EQ(echo.Value("Referer"), url);
  EXPECT_EQ(echo.Value("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
}

TEST(WebRequest, CompletesTheCallersHeaders) {
  struct Case {
    Text given, completed;
  };
  // Missing defaults are added after the caller's lines, in the order of kDefaultHeaders. A
  // default counts as present when its name with the colon occurs anywhere in the text, in the
  // same case. The second text holds `Accept:` and `User-Agent:`, so just Referer, Accept-Language
  // and Content-Type are added.
  const Case cases[] = {
      {"X-A: 1",
       "X-A: 1\r\nAccept: */*\r\nReferer: URL\r\nAccept-Language: zh-cn\r\n"
       "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
       "Content-Type: application/x-www-form-urlencoded"},
      // "User-Agent:" inside another header's value counts as present.
      {"Accept: a\r\nX-Note: User-Agent: none",
       "Accept: a\r\nX-Note: User-Agent: none\r\nReferer: URL\r\n"
       "Accept-Language: zh-cn\r\n"
       "Content-Type: application/x-www-form-urlencoded"},
      // Lower-case "accept:" does not count as "Accept:".
      {"accept: a",
       "accept: a\r\nAccept: */*\r\nReferer: URL\r\nAccept-Language: zh-cn\r\n"
       "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
       "Content-Type: application/x-www-form-urlencoded"},
  };
  const Text url = Server().Url("/_echo");
  for (const Case& c : cases) {
    // The parameter is read and then overwritten with the completed text, so each case works on a
    // copy.
    Text headers = c.given;
    WebRequest({.url = url, .headers = &headers});
    EXPECT_EQ(headers, WithUrl(c.completed, url)) << c.given;
  }
}

TEST(WebRequest, HeaderTextWithoutLineBreaksIsOneHeader) {
  // All five default names occur somewhere in this text, so nothing is added to it. With no line
  // break it goes out as a single Accept header whose value is the whole remainder, and the server
  // sees no Referer or User-Agent.
  Text headers = "Accept: a Referer: b Accept-Language: c User-Agent: d Content-Type: e";
  const Text given = headers;
  const Echo echo(WebRequest({.url = Server().Url("/_echo"), .headers = &headers}));
  EXPECT_EQ(headers, given);
  EXPECT_EQ(echo.Names(), (std::vector<std::string>{"Host", "Accept-Encoding", "Accept"}));
  EXPECT_EQ(echo.Value("Accept"), "a Referer: b Accept-Language: c User-Agent: d Content-Type: e");
}

TEST(WebRequest, LineWithoutNameIsSkippedAndTheRestSent) {
  // The second line has no colon, the third has no name and the fourth is empty. The line after
  // them must still be sent, so a bad line may not end the reading of the text.
  Text headers = "Accept: x\r\nno colon\r\n: no name\r\n\r\nX-Kept: 1";
  const Echo echo(WebRequest({.url = Server().Url("/_echo"), .headers = &headers}));
  EXPECT_EQ(echo.Value("Accept"), "x");
  EXPECT_EQ(echo.Value("X-Kept"), "1");
  for (const auto& [name, value] : echo.headers) {
    EXPECT_NE(value, "no name");
    EXPECT_NE(name, "no colon");
  }
}

TEST(WebRequest, MethodNumbers) {
  struct Case {
    int method;
    const char* sent;
  };
  // 1 is POST and 2 is HEAD; numbers without a meaning of their own, such as 7 and -1, fall back
  // to GET.
  const Case cases[] = {{0, "GET"}, {1, "POST"}, {2, "HEAD"}, {7, "GET"}, {-1, "GET"}};
  for (const Case& c : cases) {
    Text returned_headers;
    int status = 0;
    const Bytes body = WebRequest(
        {.url = Server().Url("/_echo"), .method = c.method, .returned_headers = &returned_headers, .status = &status});
    EXPECT_EQ(status, 200) << c.method;
    // The method is read from a response header because an answer to HEAD has no body for Echo to
    // take apart.
    EXPECT_NE(TextFind(returned_headers, TextConcat("X-Echo-Method: ", c.sent, "\r\n")), -1) << c.method;
    if (c.method == 2) {
      EXPECT_TRUE(body.empty());
    } else {
      EXPECT_EQ(Echo(body).request_line, TextConcat(c.sent, " /_echo")) << c.method;
    }
  }
}

TEST(WebRequest, PostBodies) {
  struct Case {
    const char* what;
    std::optional<Text> post_text;
    std::optional<Bytes> post_bytes;
    std::string sent;
  };
  const Bytes with_zero = {'a', 0, 'b'};
  // Bytes are used when they are given and not empty; otherwise the text is sent, and without
  // either the body is empty. The explicit length 3 is needed for the expected string: built from
  // the literal alone, it would stop at the zero byte and hold just `a`.
  const Case cases[] = {
      {"text", Text("q=1&r=2"), std::nullopt, "q=1&r=2"},
      {"bytes win over text", Text("ignored"), with_zero, std::string("a\0b", 3)},
      {"empty bytes fall back to text", Text("t"), Bytes(), "t"},
      {"nothing", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const Echo echo(
        WebRequest({.url = Server().Url("/_echo"), .method = 1, .post_text = c.post_text, .post_bytes = c.post_bytes}));
    EXPECT_EQ(echo.body, c.sent) << c.what;
    // This also holds for the case without a body: a POST with nothing to send still announces a
    // Content-Length of 0.
    EXPECT_EQ(echo.Value("Content-Length"), std::to_string(c.sent.size())) << c.what;
    EXPECT_EQ(echo.Value("Content-Type"), "application/x-www-form-urlencoded") << c.what;
  }
}

TEST(WebRequest, LargePostHasNoExpectContinue) {
  // By itself curl adds `Expect: 100-continue` to a large HTTP/1.1 upload and waits for the
  // server's go-ahead before sending the body. 2 MiB is large enough to bring that about, so this
  // fails if the header is no longer suppressed.
  Bytes upload = Pattern(2 << 20);
  const Echo echo(WebRequest({.url = Server().Url("/_echo"), .method = 1, .post_bytes = upload}));
  EXPECT_EQ(echo.Value("Expect"), "<absent>");
  EXPECT_EQ(echo.Value("Content-Length"), std::to_string(upload.size()));
  EXPECT_EQ(echo.body, AsString(upload));
}

TEST(WebRequest, CookieTextIsSentUnchanged) {
  // The uneven blanks are deliberate: cookie text from the caller is not tidied on its way out.
  // The answer sets no cookie, so the caller's variable keeps them as well.
  Text cookies = "a=1;  b = 2";
  const Echo echo(WebRequest({.url = Server().Url("/_echo"), .cookies = &cookies}));
  EXPECT_EQ(echo.Value("Cookie"), "a=1;  b = 2");
  EXPECT_EQ(cookies, "a=1;  b = 2");
}

TEST(WebRequest, ResponseCookies) {
  struct Case {
    const char* what;
    std::string header_query;  // header=... parts of the query
    Text cookies_before;
    Text returned_cookies, cookies_after;
  };
  // From each Set-Cookie the part before the first `;` is taken, its blanks are removed and `; `
  // is added. The result is then merged into the caller's cookies by name. In the merged case
  // `b=3` replaces `b=2`, and the value `deleted` removes `a`, leaving `b=3; `, though the
  // returned cookies still list `a=deleted`. Without a Set-Cookie the caller's text is not even
  // tidied.
  const Case cases[] = {
      {"lower case with ;", "&header=set-cookie:%20a=1;%20path=/", "", "a=1; ", "a=1; "},
      {"without ;", "&header=Set-Cookie:%20b=2", "", "b=2; ", "b=2; "},
      {"upper case, trailing ;", "&header=SET-COOKIE:%20d=4;", "", "d=4; ", "d=4; "},
      {"two cookies", "&header=Set-Cookie:%20a=1;%20path=/&header=Set-Cookie:%20b=2", "", "a=1; b=2; ", "a=1; b=2; "},
      {"blanks in values", "&header=Set-Cookie:%20c=x%20y%20z;%20path=/", "k = v w", "c=xyz; ", "k=vw; c=xyz; "},
      {"merged with the caller's", "&header=Set-Cookie:%20b=3&header=Set-Cookie:%20a=deleted", "a=1; b=2",
       "b=3; a=deleted; ", "b=3; "},
      {"none leaves cookies alone", "", " a = 1 ;b", "", " a = 1 ;b"},
  };
  for (const Case& c : cases) {
    Text cookies = c.cookies_before;
    Text returned_cookies = "stale";
    Text returned_headers;
    WebRequest({.url = Server().Url("/_body?text=x" + c.header_query),
                .cookies = &cookies,
                .returned_cookies = &returned_cookies,
                .returned_headers = &returned_headers});
    EXPECT_EQ(returned_cookies, c.returned_cookies) << c.what;
    EXPECT_EQ(cookies, c.cookies_after) << c.what;
    // The first and third cases send the header name in just these two spellings, so neither may
    // be left in the returned text as the server wrote it.
    EXPECT_EQ(TextFind(returned_headers, "set-cookie"), -1) << c.what;
    EXPECT_EQ(TextFind(returned_headers, "SET-COOKIE"), -1) << c.what;
  }
}

TEST(WebRequest, ResponseHeaderTextIsTheFinalResponsesLines) {
  Text returned_headers;
  // The target is escaped twice because it is decoded twice. The redirect turns `%2520` into `%20`
  // along with the other escapes, and `/_body` then turns that into the blank in `X-Final: yes`.
  WebRequest({.url = Server().Url("/_redirect?code=302&to=/_body%3Ftext%3Dx%26header%3DX-Final:%2520yes"),
              .returned_headers = &returned_headers});
  EXPECT_NE(TextFind(returned_headers, "X-Final: yes\r\n"), -1) << returned_headers;
  EXPECT_EQ(TextFind(returned_headers, "Location"), -1) << returned_headers;
  EXPECT_TRUE(returned_headers.ends_with("\r\n"));
  // The text ends after the last header's line break; the empty line that closes the header block
  // is not part of it.
  EXPECT_FALSE(returned_headers.ends_with("\r\n\r\n"));
  for (const Text& line : TextSplit(returned_headers, "\r\n")) {
    EXPECT_FALSE(line.starts_with("HTTP/")) << line;  // no status line
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

TEST(WebRequest, Redirects) {
  struct Case {
    int code;
    int method;
    bool no_redirect;
    int status;
    std::string request_line;  // of the final request; empty when the 3xx itself comes back
  };
  // A POST answered with 302 is repeated as a GET without its body, while 307 repeats the method
  // and the body `p=1`. With `no_redirect` the 3xx answer is itself the result, including its body
  // and its Location line.
  const Case cases[] = {
      {301, 0, false, 200, "GET /_echo"},
      {302, 0, false, 200, "GET /_echo"},
      {307, 0, false, 200, "GET /_echo"},
      {302, 1, false, 200, "GET /_echo"},
      {307, 1, false, 200, "POST /_echo"},
      {301, 0, true, 301, ""},
      {302, 0, true, 302, ""},
      {307, 1, true, 307, ""},
  };
  for (const Case& c : cases) {
    int status = 0;
    Text returned_headers;
    const Bytes body = WebRequest({.url = Server().Url("/_redirect?code=" + std::to_string(c.code) + "&to=/_echo"),
                                   .method = c.method,
                                   .post_text = c.method == 1 ? std::optional<Text>("p=1") : std::nullopt,
                                   .returned_headers = &returned_headers,
                                   .status = &status,
                                   .no_redirect = c.no_redirect});
    EXPECT_EQ(status, c.status) << c.code;
    if (c.request_line.empty()) {
      EXPECT_EQ(AsString(body), "moved") << c.code;
      EXPECT_NE(TextFind(returned_headers, "Location: /_echo\r\n"), -1) << c.code;
    } else {
      const Echo echo(body);
      EXPECT_EQ(echo.request_line, c.request_line) << c.code;
      EXPECT_EQ(echo.body, c.request_line.starts_with("POST") ? "p=1" : "") << c.code;
    }
  }
}

// Going past the limit counts as a failed request, not as a last 3xx answer: the body, the status
// and the header text all come back empty.
TEST(WebRequest, RedirectLoopStopsAfterTenRedirects) {
  const int before = CountOf("/_loop");
  int status = -1;
  Text returned_headers = "stale";
  const Bytes body =
      WebRequest({.url = Server().Url("/_loop"), .returned_headers = &returned_headers, .status = &status});
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(returned_headers, "");
  EXPECT_EQ(CountOf("/_loop") - before, 11);  // the first request and ten redirects
}

TEST(WebRequest, OnlyHttpAndHttps) {
  const std::string http_port = std::to_string(Server().Port());
  const std::string redirect = Server().Url("/_redirect?code=302&to=");
  // Both the first address and the target of a redirect have to be refused. The ftp, dict, gopher
  // and bare addresses use the port of the running server, so a refused connection cannot be what
  // makes them fail. The bare address is listed because curl by itself would guess http for it.
  const std::string addresses[] = {
      "file:///etc/hostname",
      "FILE:///etc/hostname",
      "ftp://127.0.0.1:" + http_port + "/",
      "dict://127.0.0.1:" + http_port + "/",
      "127.0.0.1:" + http_port + "/_echo",
      redirect + "file:///etc/hostname",
      redirect + "ftp://127.0.0.1:" + http_port + "/",
      redirect + "gopher://127.0.0.1:" + http_port + "/",
  };
  for (const std::string& address : addresses) {
    int status = -1;
    EXPECT_TRUE(WebRequest({.url = address, .status = &status}).empty()) << address;
    EXPECT_EQ(status, 0) << address;
  }
  // The scheme is matched without regard to case.
  EXPECT_EQ(AsString(WebRequest({.url = "HTTP://127.0.0.1:" + http_port + "/_body?text=ok"})), "ok");
}

TEST(WebRequest, AddressIsSentAsPercentEncodedUtf8) {
  // The Chinese characters are passed in through Cp936 and must arrive as UTF-8, three escaped
  // bytes each: the first becomes `%E7%AB%B9`. An escape already in the address stays `%20` and is
  // not escaped again to `%2520`, while the plain blank becomes `%20`.
  const Echo echo(WebRequest({.url = Server().Url("/_echo?q=" + Cp936("竹岚") + "%20x y")}));
  EXPECT_EQ(echo.request_line, "GET /_echo?q=%E7%AB%B9%E5%B2%9A%20x%20y");
}

TEST(WebRequest, FourMegabyteBodyArrivesWholeInOneBuffer) {
  // The three extra bytes make the size 4,194,307, no multiple of any usual block size, so the
  // last piece is a partial one.
  constexpr std::size_t kSize = (4 << 20) + 3;
  const Bytes body = WebRequest({.url = Server().Url("/_body?size=" + std::to_string(kSize))});
  EXPECT_EQ(body, Pattern(kSize));
  // Sized once from Content-Length: no growth, so no copy after the first.
  EXPECT_EQ(body.capacity(), kSize);
}

// Without Content-Length the body is kept in a buffer of its own size, not in
// one that doubled past it (a 20 MiB body held 32 MiB).
TEST(WebRequest, BodyWithoutLengthTakesWhatArrived) {
  // The first two sizes fit into the first 64 KiB block; the others need more room while the body
  // arrives.
  for (const std::size_t size :
       {std::size_t{10}, std::size_t{40000}, std::size_t{300000}, (std::size_t{20} << 20) + 3}) {
    const Bytes body = WebRequest({.url = Server().Url("/_stream?size=" + std::to_string(size))});
    // The server streams the pattern in blocks of 1 MiB, each starting it afresh.
    Bytes expected(size);
    // Pattern does not fit here, because it does not start again at each block: at offset
    // 1,048,576 the server sends 0, where Pattern would hold 149.
    for (std::size_t i = 0; i < size; ++i) expected[i] = static_cast<std::uint8_t>((i % (1u << 20)) % 251);
    EXPECT_TRUE(body == expected) << size << " bytes, " << body.size() << " arrived";
    // At most the first 64 KiB block beyond what arrived.
    EXPECT_LE(body.capacity(), size + (64u << 10)) << size;
  }
}

TEST(WebRequest, BodyOverTheCapIsAbandoned) {
  static_assert(kMaxResponseBody == 256u * 1024 * 1024);
  // The object's own cap is the full one; a lowered cap keeps the streamed
  // cases small.
  constexpr std::size_t kLowCap = 1 << 20;
  struct Case {
    const char* what;
    std::string path;
    std::size_t cap;  // 0: the object's own
    bool accepted;
  };
  // The cap itself is still allowed and one byte more is not: 1,048,576 bytes pass and 1,048,577
  // do not, whether the length is announced or found out while reading. The first case announces a
  // length over the full cap but has just one byte of text, so no 256 MiB have to be sent.
  const Case cases[] = {
      {"announced over the full cap", "/_body?text=x&length=" + std::to_string(kMaxResponseBody + 1), 0, false},
      {"streamed over the cap", "/_stream?size=" + std::to_string(kLowCap + 1), kLowCap, false},
      {"streamed up to the cap", "/_stream?size=" + std::to_string(kLowCap), kLowCap, true},
      {"announced up to the cap", "/_body?size=" + std::to_string(kLowCap), kLowCap, true},
      {"announced over the cap", "/_body?size=" + std::to_string(kLowCap + 1), kLowCap, false},
  };
  for (const Case& c : cases) {
    const RequestObject object = HttpRequest::Create();
    ASSERT_TRUE(object);
    if (c.cap != 0) {
      ASSERT_TRUE(object->SetMaxResponseBody(c.cap));
    }
    int status = -1;
    Text returned_headers = "stale";
    const Bytes body = WebRequest({.url = Server().Url(c.path),
                                   .returned_headers = &returned_headers,
                                   .status = &status,
                                   .timeout = 2,
                                   .request_object = object});
    if (c.accepted) {
      // The largest accepted stream is exactly one server block of 1 MiB, so the pattern has not
      // started afresh and Pattern matches it too.
      EXPECT_EQ(body, Pattern(c.cap)) << c.what;
      EXPECT_EQ(status, 200) << c.what;
    } else {
      EXPECT_TRUE(body.empty()) << c.what;
      EXPECT_EQ(status, 0) << c.what;
      EXPECT_EQ(returned_headers, "") << c.what;
    }
  }
}

TEST(WebRequest, Timeouts) {
  struct Case {
    const char* what;
    std::string path;
    bool completes;
  };
  // The timeout bounds each silence, not the whole request. The last case has eight chunks with
  // seven gaps of 250 ms, 1.75 s in all, which is longer than the one-second timeout, yet no
  // single gap comes near it. Its body is 8 x 100 = 800 bytes.
  const Case cases[] = {
      {"stall before the headers", "/_echo?delay_ms=6000", false},
      {"stall in the body", "/_stall_body?size=100000&stall_ms=6000", false},
      {"slow but steady, 1.75 s in all", "/_drip?chunks=8&interval_ms=250&chunk_size=100", true},
  };
  for (const Case& c : cases) {
    const std::string url = Server().Url(c.path);
    int status = -1;
    const auto start = Clock::now();
    const Bytes body = WebRequest({.url = url, .status = &status, .timeout = 1});
    const auto took = Clock::now() - start;
    if (c.completes) {
      EXPECT_EQ(body, Pattern(800)) << c.what;
      EXPECT_EQ(status, 200) << c.what;
    } else {
      EXPECT_TRUE(body.empty()) << c.what;
      EXPECT_EQ(status, 0) << c.what;
      // Well before the server would go on: the one-second bound ended it.
      EXPECT_LT(took, milliseconds(5000)) << c.what;
    }
  }
}

// A listener on 127.0.0.1 that never accepts. Connections are still made by
// the kernel, and what they send fills its buffers and then stalls. With
// `full_queue`, its queue is filled first, so that a new connection is never
// answered.
class SilentListener {
 public:
  explicit SilentListener(bool full_queue) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one; getsockname then writes the chosen port back
    // into the same structure, where it is read below and used for the clients.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, full_queue ? 0 : 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // The fatal ASSERT macros cannot be used in a constructor, so the failure is recorded and
      // the constructor returns, leaving the port at 0.
      ADD_FAILURE() << "no listener";
      return;
    }
    port_ = ntohs(address.sin_port);
    for (int i = 0; full_queue && i < 3; ++i) {
      // The sockets are non-blocking because a connect that finds the queue full would otherwise
      // wait here for an answer that never comes. The result of connect is ignored for the same
      // reason: an unfinished connection is expected. Linux lets a connection wait even with a
      // backlog of 0, so several clients are used to fill the queue.
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(client, reinterpret_cast<sockaddr*>(&address), length);
      clients_.push_back(client);
    }
    if (full_queue) std::this_thread::sleep_for(milliseconds(100));  // the handshakes settle
  }
  // The object owns the listener and the filling clients. They have to stay open as long as the
  // test runs, since closing them could make room in the queue. A copy would close the same
  // descriptors again, so the object must not be copied.
  ~SilentListener() {
    for (int client : clients_) close(client);
    close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

// The set-up and the sending are bounded too: a connection that is never
// answered and an upload the server stops taking both end the request.
TEST(WebRequest, ConnectAndSendStallsEndTheRequest) {
  struct Case {
    const char* what;
    bool full_queue;
    std::size_t post_size;
  };
  // A size of 0 means a GET, which is enough when the connection itself is never made. The upload
  // is 64 MiB so that it cannot fit into the socket buffers: the kernel takes the first part, and
  // then sending stalls because nobody reads.
  const Case cases[] = {
      {"connection never answered", true, 0},
      {"upload never taken", false, std::size_t{64} << 20},
  };
  for (const Case& c : cases) {
    const SilentListener listener(c.full_queue);
    int status = -1;
    std::optional<Bytes> post;
    if (c.post_size > 0) post = Bytes(c.post_size, 'x');
    const auto start = Clock::now();
    const Bytes body = WebRequest(
        {.url = listener.Url(), .method = post ? 1 : 0, .status = &status, .post_bytes = post, .timeout = 1});
    const auto took = Clock::now() - start;
    EXPECT_TRUE(body.empty()) << c.what;
    EXPECT_EQ(status, 0) << c.what;
    // It was the one-second bound that ended it, not the object's own 30 s
    // send and 60 s connect defaults. The upper limit leaves room for curl's
    // once-a-second check and a busy machine.
    EXPECT_GT(took, milliseconds(900)) << c.what;
    EXPECT_LT(took, milliseconds(10000)) << c.what;
  }
}

TEST(WebRequest, TimeoutMinusOneKeepsTheObjectsOwn) {
  const RequestObject object = HttpRequest::Create();
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->SetTimeouts(300, 300, 300, 300));
  // The delay of 1.5 s lies between the two bounds, 0.3 s and 2 s, so the same address fails under
  // one and succeeds under the other. SetTimeouts counts in milliseconds, `timeout` in seconds.
  // Both calls use one object, so it also has to remain usable after a request that timed out.
  const std::string stall = Server().Url("/_echo?delay_ms=1500");
  // -1 leaves the object's 0.3 seconds: the stall ends the request.
  EXPECT_TRUE(WebRequest({.url = stall, .timeout = -1, .request_object = object}).empty());
  // 2 replaces it with two seconds: the same stall is waited out.
  EXPECT_FALSE(WebRequest({.url = stall, .timeout = 2, .request_object = object}).empty());
}

TEST(WebRequest, HugeTimeoutIsClampedNotOverflowed) {
  // INT_MAX seconds are 2,147,483,647,000 ms, far more than a 32-bit int holds. A product that
  // wrapped round could become a tiny or negative bound and end this request early.
  EXPECT_EQ(AsString(WebRequest({.url = Server().Url("/_body?text=ok"), .timeout = INT_MAX})), "ok");
}

// A request that gets no response, because nothing listens or because the given
// request object is empty (then nothing is sent at all), gives empty outputs and
// leaves the in/out parameters as the defaults made them.
TEST(WebRequest, NoResponseGivesEmptyOutputs) {
  struct Case {
    const char* what;
    std::string url;
    // An absent value and an empty object differ: with nullopt WebRequest manages without the
    // caller's object, while an empty RequestObject is taken as the caller's choice and is not
    // replaced by a new one.
    std::optional<RequestObject> object;
  };
  const Case cases[] = {
      {"unreachable server", "http://127.0.0.1:1/_echo", std::nullopt},  // a port nothing listens on
      {"given but empty object", Server().Url("/_body?text=x&header=Set-Cookie:%20a=2"), RequestObject()},
  };
  for (const Case& c : cases) {
    // The second address would work if it were sent, and would set a cookie. The unchanged count
    // therefore shows that the empty object kept the request from going out.
    const int before = CountOf("/_body");
    Text headers;
    Text cookies = "a=1";
    Text returned_cookies = "stale";
    Text returned_headers = "stale";
    int status = -1;
    EXPECT_TRUE(WebRequest({.url = c.url,
                            .cookies = &cookies,
                            .returned_cookies = &returned_cookies,
                            .headers = &headers,
                            .returned_headers = &returned_headers,
                            .status = &status,
                            .timeout = 1,
                            .request_object = c.object})
                    .empty())
        << c.what;
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(returned_headers, "") << c.what;
    EXPECT_EQ(returned_cookies, "") << c.what;
    // The cookies keep their exact form, without the `; ` that merging would add, but the headers
    // are completed even though no answer came. Completing them must therefore not depend on the
    // response.
    EXPECT_EQ(cookies, "a=1") << c.what;
    EXPECT_EQ(headers, WithUrl(kDefaultHeaders, c.url)) << c.what;
    EXPECT_EQ(CountOf("/_body"), before) << c.what;
  }
}

TEST(WebRequest, GivenObjectServesSeveralCalls) {
  const RequestObject object = HttpRequest::Create();
  ASSERT_TRUE(object);
  // The texts differ so that a body left in the object by the call before would be noticed.
  for (const char* text : {"one", "two", "three"}) {
    EXPECT_EQ(AsString(WebRequest({.url = Server().Url(std::string("/_body?text=") + text), .request_object = object})),
              text);
  }
}

TEST(WebRequest, ProxyWithBasicCredentials) {
  struct Case {
    const char* what;
    std::optional<Text> proxy, user, password;
    int status;
    bool through_proxy;
  };
  const Text proxy = "127.0.0.1:" + std::to_string(Server().ProxyPort());
  // A refusal by the proxy is still a response, so its 407 reaches the caller instead of the 0
  // that stands for no answer. A user and password without a proxy are no error: the request goes
  // straight to the server.
  const Case cases[] = {
      {"no credentials", proxy, std::nullopt, std::nullopt, 407, true},
      {"wrong password", proxy, Text(kProxyUser), Text("wrong"), 407, true},
      {"right credentials", proxy, Text(kProxyUser), Text(kProxyPassword), 200, true},
      {"credentials without proxy", std::nullopt, Text(kProxyUser), Text(kProxyPassword), 200, false},
  };
  for (const Case& c : cases) {
    int status = 0;
    Text returned_headers;
    const Bytes body = WebRequest({.url = Server().Url("/_echo"),
                                   .returned_headers = &returned_headers,
                                   .status = &status,
                                   .proxy = c.proxy,
                                   .timeout = 2,
                                   .proxy_user = c.user,
                                   .proxy_password = c.password});
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status != 200) continue;
    EXPECT_EQ(TextFind(returned_headers, "X-Via-Test-Proxy: 1") != -1, c.through_proxy) << c.what;
    if (c.through_proxy) {
      // The list is matched up to its line break, so the proxy may see no other header. This also
      // rules out `Proxy-Connection`, which curl adds by itself when it goes through an HTTP
      // proxy.
      EXPECT_NE(TextFind(returned_headers,
                         "X-Proxy-Saw: Host,Proxy-Authorization,Accept-Encoding,Accept,Referer,"
                         "Accept-Language,User-Agent,Content-Type\r\n"),
                -1)
          << returned_headers;
    }
    EXPECT_EQ(Echo(body).request_line, "GET /_echo") << c.what;
  }
}

TEST(WebRequest, SelfSignedCertificateFails) {
  TestServer tls_server({.tls = true});
  const std::string url = tls_server.HttpsUrl("/_body?text=secret");
  int status = -1;
  EXPECT_TRUE(WebRequest({.url = url, .status = &status, .timeout = 2}).empty());
  EXPECT_EQ(status, 0);

  // The server itself works for a client that trusts its certificate.
  CURL* curl = curl_easy_init();
  // This second request uses curl directly and names the server's own certificate as the
  // authority. Its success shows that the failure above came from checking the certificate and not
  // from a server that does not answer.
  ASSERT_NE(curl, nullptr);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, tls_server.CertificateFile().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // The plus sign turns the lambda into a plain function pointer. It is needed because
  // curl_easy_setopt takes variable arguments, so no parameter type would bring about the
  // conversion. The callback must return the full byte count, as curl treats any other number as a
  // failed write.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  EXPECT_EQ(body, "secret");
}

TEST(TestServer, ServesFilesFromItsRootAndCountsThem) {
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char directory[] = "/tmp/zl-web-root-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string root = directory;
  // The stream is a temporary, destroyed at the end of this statement, so the text is written out
  // and the file closed before the server reads it.
  std::ofstream(root + "/down.txt") << "catalogue";
  {
    // The server lives in an inner block, so it is gone before its files are removed. Being new,
    // it starts its counts at zero, and a plain number can be expected below.
    TestServer server({.root = root});
    int status = 0;
    EXPECT_EQ(AsString(WebRequest({.url = server.Url("/down.txt")})), "catalogue");
    EXPECT_EQ(AsString(WebRequest({.url = server.Url("/down.txt?delay_ms=10")})), "catalogue");
    EXPECT_EQ(AsString(WebRequest({.url = server.Url("/missing.txt"), .status = &status})), "not found");
    EXPECT_EQ(status, 404);
    // `%2E%2E` decodes to `..`, and two steps up from the root under `/tmp` lead to `/`. The path
    // would thus name a file outside the root, and it has to be answered like a missing one.
    WebRequest({.url = server.Url("/%2E%2E/%2E%2E/etc/hostname"), .status = &status});
    EXPECT_EQ(status, 404);
    // Both requests for the file count, as the query is not part of the counted path.
    EXPECT_EQ(AsString(WebRequest({.url = server.Url("/_count?path=/down.txt")})), "2");
    EXPECT_EQ(AsString(WebRequest({.url = server.Url("/_body?file=" + root + "/down.txt")})), "catalogue");
  }
  // The file has to go first, because rmdir removes only an empty directory.
  std::remove((root + "/down.txt").c_str());
  rmdir(directory);
}

TEST(WebRequest, ManyThreadsAtOnce) {
  Server();  // started before the threads race for it
  constexpr int kThreads = 8;
  constexpr int kRequests = 50;
  // Each thread writes its own element and the vector is never resized, so no lock is needed. The
  // elements are read only after all threads have been joined.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t, &good] {
      for (int i = 0; i < kRequests; ++i) {
        const std::string text = std::to_string(t) + "-" + std::to_string(i);
        Text cookies = "t=" + std::to_string(t);
        int status = 0;
        const Bytes body = WebRequest({.url = Server().Url("/_body?text=" + text + "&header=Set-Cookie:%20n=" + text),
                                       .cookies = &cookies,
                                       .status = &status,
                                       .timeout = 2});
        // Body and cookie both carry the thread and request number, so an answer or a cookie that
        // strays into another call is noticed. For thread 3 and request 7 the body is `3-7` and
        // the cookies become `t=3; n=3-7; `.
        if (AsString(body) == text && status == 200 && cookies == "t=" + std::to_string(t) + "; n=" + text + "; ") {
          ++good[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[static_cast<std::size_t>(t)], kRequests) << "thread " << t;
}

}  // namespace
}  // namespace zl

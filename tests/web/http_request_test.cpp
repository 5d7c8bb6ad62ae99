#include "web/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/web/web_test_support.h"

namespace zl {
namespace {

TEST(HttpRequest, RefusedSettings) {
  const RequestObject r = HttpRequest::Create();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->SetTimeouts(-1, 1000, 1000, 1000));
  EXPECT_FALSE(r->SetTimeouts(1000, 1000, 1000, -5));
  // Zero is a valid time-out; only the negative values above are refused, whether first or last in
  // the list.
  EXPECT_TRUE(r->SetTimeouts(0, 1000, 1000, 1000));
  // Kind 2 is refused without an address and kind 3 even with one, while kind 1 needs none.
  EXPECT_FALSE(r->SetProxy(2, ""));
  EXPECT_FALSE(r->SetProxy(3, "127.0.0.1:1"));
  EXPECT_TRUE(r->SetProxy(1, ""));
  EXPECT_FALSE(r->SetProxyCredentials("u", "p", 2));
  EXPECT_FALSE(r->SetProxyCredentials("u\r\nX: y", "p", 1));
  EXPECT_FALSE(r->SetOption(4, 0));
  EXPECT_FALSE(r->SetMaxResponseBody(0));
  // The cap must lie between 1 and kMaxResponseBody, so the cases sit just outside both ends.
  EXPECT_FALSE(r->SetMaxResponseBody(kMaxResponseBody + 1));
  EXPECT_TRUE(r->SetOption(6, 0));
}

TEST(HttpRequest, RefusedOpens) {
  struct Case {
    const char* method;
    std::string url;
    bool asynchronous;
  };
  // In order: two schemes that are not http, a line break inside the address, an asynchronous
  // request, an empty method and a method with a blank in it.
  const Case cases[] = {
      {"GET", "file:///etc/hostname", false},    {"GET", "ftp://127.0.0.1/", false},
      {"GET", "http://127.0.0.1/a\r\nb", false}, {"GET", Server().Url("/_echo"), true},
      {"", Server().Url("/_echo"), false},       {"G ET", Server().Url("/_echo"), false},
  };
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Open(c.method, c.url, c.asynchronous)) << c.method << " " << c.url;
    // Nothing was opened, so nothing can be sent.
    EXPECT_FALSE(r->Send()) << c.url;
    EXPECT_EQ(r->Status(), 0);
  }
}

TEST(HttpRequest, RefusedHeaders) {
  const RequestObject r = HttpRequest::Create();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->SetRequestHeader("X-Before-Open", "1"));
  ASSERT_TRUE(r->Open("GET", Server().Url("/_echo")));
  struct Case {
    std::string name, value;
  };
  const Case refused[] = {{"", "x"},
                          {"Two Words", "x"},
                          {"Colon:", "x"},
                          {"X-Split", "a\r\nX-Injected: 1"},
                          {"X-Bare-LF", "a\nX-Injected: 1"},
                          {"X-Bare-CR", "a\rX-Injected: 1"},
                          {"X-Zero", std::string("a\0b", 3)}};
  for (const Case& c : refused) EXPECT_FALSE(r->SetRequestHeader(c.name, c.value)) << c.name;
  EXPECT_TRUE(r->SetRequestHeader("X-Empty", ""));
  EXPECT_TRUE(r->SetRequestHeader("X-Twice", "first"));
  EXPECT_TRUE(r->SetRequestHeader("x-twice", "second"));
  ASSERT_TRUE(r->Send());
  const Echo echo(r->TakeResponseBody());
  // Accept-Encoding is curl's: what it can decode.
  EXPECT_EQ(echo.Names(), (std::vector<std::string>{"Host", "Accept-Encoding", "X-Empty", "x-twice"}));
  EXPECT_EQ(echo.Value("x-twice"), "second");
  EXPECT_EQ(echo.Value("X-Injected"), "<absent>");
}

// The server's login goes with a redirect on the same host, never to another
// one (here "localhost", the same server by another name).
TEST(HttpRequest, CredentialsForTheServerStayWithItsHost) {
  const std::string login = "/_auth%3Fuser%3Du%26password%3Dp";
  struct Case {
    const char* what;
    std::string address;
    int status;
  };
  const Case cases[] = {
      {"same host", Server().Url("/_redirect?code=302&to=" + login), 200},
      {"another host",
       Server().Url("/_redirect?code=302&to=http://localhost:" + std::to_string(Server().Port()) + login), 401},
  };
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->SetProxyCredentials("u", "p", 0));
    ASSERT_TRUE(r->Open("GET", c.address));
    ASSERT_TRUE(r->Send()) << c.what << ": " << r->FailureText();
    EXPECT_EQ(r->Status(), c.status) << c.what;
  }
}

TEST(HttpRequest, CredentialsForTheServer) {
  struct Case {
    const char* user;
    const char* password;
    int status;
  };
  // The third argument of 0 gives the credentials to the server itself rather than to a proxy. A
  // 401 is still a response, so Send succeeds and the status tells the cases apart.
  const Case cases[] = {{"", "", 401}, {"u", "wrong", 401}, {"u", "p", 200}};
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->SetProxyCredentials(c.user, c.password, 0));
    ASSERT_TRUE(r->Open("GET", Server().Url("/_auth?user=u&password=p")));
    ASSERT_TRUE(r->Send());
    EXPECT_EQ(r->Status(), c.status) << c.user << ":" << c.password;
  }
}

TEST(HttpRequest, ReadsAfterAFailedSendAreEmpty) {
  const RequestObject r = HttpRequest::Create();
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->Open("GET", Server().Url("/_body?text=first")));
  ASSERT_TRUE(r->Send());
  EXPECT_EQ(r->Status(), 200);
  // The next request fails: nothing of the first one's response is left to read.
  ASSERT_TRUE(r->Open("GET", Server().Url("/_loop")));
  // The address is fine, so Open succeeds; it is the endless redirect that makes Send fail.
  EXPECT_FALSE(r->Send());
  EXPECT_EQ(r->Status(), 0);
  EXPECT_EQ(r->GetallResponseHeaders(), "");
  EXPECT_TRUE(r->ResponseBody().empty());
}

// Why a Send failed, readable after it; a response of any status is no failure.
TEST(HttpRequest, LastFailureSaysWhy) {
  struct Case {
    const char* what;
    std::string url;  // empty: nothing opened
    std::size_t cap;  // 0: the object's own
    SendFailure failure;
    int status;
  };
  // The 5000 ms stall outlasts the 1000 ms time-outs set below, and 5000 bytes exceed the cap of
  // 4096. Both ways of going over are covered: a stream whose size shows only as it arrives, and a
  // length announced in the headers.
  const Case cases[] = {
      {"nothing opened", "", 0, SendFailure::kNotOpen, 0},
      {"nothing listens", "http://127.0.0.1:1/", 0, SendFailure::kTransport, 0},
      {"stall before the headers", Server().Url("/_echo?delay_ms=5000"), 0, SendFailure::kTimedOut, 0},
      {"streamed over the cap", Server().Url("/_stream?size=5000"), 4096, SendFailure::kTooLarge, 0},
      {"announced over the cap", Server().Url("/_body?size=5000"), 4096, SendFailure::kTooLarge, 0},
      {"not found", Server().Url("/_body?status=404&text=missing"), 0, SendFailure::kNone, 404},
      {"success", Server().Url("/_body?text=ok"), 0, SendFailure::kNone, 200},
  };
  const RequestObject r = HttpRequest::Create();
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->SetTimeouts(1000, 1000, 1000, 1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting the full cap again undoes the 4096 left by an earlier case, since the object is
    // shared.
    ASSERT_TRUE(r->SetMaxResponseBody(c.cap == 0 ? kMaxResponseBody : c.cap));
    // One object throughout: each Send replaces what the one before left.
    if (!c.url.empty()) {
      ASSERT_TRUE(r->Open("GET", c.url));
    } else {
      // This address is refused, so nothing is open and Send has to report kNotOpen.
      r->Open("GET", "not an address");
    }
    EXPECT_EQ(r->Send(), c.failure == SendFailure::kNone);
    EXPECT_EQ(r->LastFailure(), c.failure);
    EXPECT_EQ(r->FailureText().empty(), c.failure == SendFailure::kNone) << r->FailureText();
    EXPECT_EQ(r->Status(), c.status);
  }
  // The transport failure carries curl's own words.
  ASSERT_TRUE(r->Open("GET", "http://127.0.0.1:1/"));
  r->Send();
  // Leaving out the first letter accepts both "Connect" and "connect".
  EXPECT_NE(r->FailureText().find("onnect"), Text::npos) << r->FailureText();
}

// A transfer whose result is no longer wanted stops at the next check: at once
// while bytes flow, within about a second while nothing moves; the object's
// own time-outs (30 s) are far off.
TEST(HttpRequest, UnwantedTransferStops) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"endless stream", "/_stream?size=" + std::to_string(std::size_t{64} << 30)},
      {"stall before the headers", "/_echo?delay_ms=8000"},
      {"stall in the body", "/_stall_body?size=100000&stall_ms=8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    const auto start = Clock::now();
    std::atomic<int> checks{0};
    // Unwanted after 300 ms, or after 64 checks: a fast loopback would bring the
    // endless stream to the body cap within 300 ms, and the test is of the check,
    // not of the cap.
    r->SetStillWanted([&] { return ++checks <= 64 && Clock::now() - start < milliseconds(300); });
    ASSERT_TRUE(r->Open("GET", Server().Url(c.path)));
    EXPECT_FALSE(r->Send());
    const auto took = Clock::now() - start;
    EXPECT_EQ(r->LastFailure(), SendFailure::kUnwanted);
    EXPECT_TRUE(r->ResponseBody().empty());
    EXPECT_EQ(r->Status(), 0);
    EXPECT_GT(checks.load(), 0);
    // Long before the server would have finished; room for a busy machine.
    EXPECT_LT(took, milliseconds(4000));
  }
  // A check that keeps saying yes changes nothing.
  const RequestObject r = HttpRequest::Create();
  ASSERT_TRUE(r);
  r->SetStillWanted([] { return true; });
  ASSERT_TRUE(r->Open("GET", Server().Url("/_body?size=300000")));
  ASSERT_TRUE(r->Send());
  EXPECT_EQ(r->ResponseBody().size(), 300000u);
  EXPECT_EQ(r->LastFailure(), SendFailure::kNone);
}

}  // namespace
}  // namespace zl

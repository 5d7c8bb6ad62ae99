#include "web/http_request.h"

#include <gtest/gtest.h>

#include "tests/web/web_test_support.h"

namespace zl {
namespace {

TEST(HttpRequest, RefusedSettings) {
  const RequestObject r = HttpRequest::Create();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->SetTimeouts(-1, 1000, 1000, 1000));
  EXPECT_FALSE(r->SetTimeouts(1000, 1000, 1000, -5));
  EXPECT_TRUE(r->SetTimeouts(0, 1000, 1000, 1000));
  EXPECT_FALSE(r->SetProxy(2, ""));
  EXPECT_FALSE(r->SetProxy(3, "127.0.0.1:1"));
  EXPECT_TRUE(r->SetProxy(1, ""));
  EXPECT_FALSE(r->SetProxyCredentials("u", "p", 2));
  EXPECT_FALSE(r->SetProxyCredentials("u\r\nX: y", "p", 1));
  EXPECT_FALSE(r->SetOption(4, 0));
  EXPECT_FALSE(r->SetMaxResponseBody(0));
  EXPECT_FALSE(r->SetMaxResponseBody(kMaxResponseBody + 1));
  EXPECT_TRUE(r->SetOption(6, 0));
}

TEST(HttpRequest, RefusedOpens) {
  struct Case {
    const char* method;
    std::string url;
    bool asynchronous;
  };
  const Case cases[] = {
      {"GET", "file:///etc/hostname", false},
      {"GET", "ftp://127.0.0.1/", false},
      {"GET", "http://127.0.0.1/a\r\nb", false},
      {"GET", Server().Url("/_echo"), true},
      {"", Server().Url("/_echo"), false},
      {"G ET", Server().Url("/_echo"), false},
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
  const Case refused[] = {{"", "x"}, {"Two Words", "x"}, {"Colon:", "x"}, {"X-Split", "a\r\nX-Injected: 1"},
                          {"X-Zero", std::string("a\0b", 3)}};
  for (const Case& c : refused) EXPECT_FALSE(r->SetRequestHeader(c.name, c.value)) << c.name;
  EXPECT_TRUE(r->SetRequestHeader("X-Empty", ""));
  EXPECT_TRUE(r->SetRequestHeader("X-Twice", "first"));
  EXPECT_TRUE(r->SetRequestHeader("x-twice", "second"));
  ASSERT_TRUE(r->Send());
  const Echo echo(r->TakeResponseBody());
  EXPECT_EQ(echo.Names(), (std::vector<std::string>{"Host", "X-Empty", "x-twice"}));
  EXPECT_EQ(echo.Value("x-twice"), "second");
  EXPECT_EQ(echo.Value("X-Injected"), "<absent>");
}

TEST(HttpRequest, CredentialsForTheServer) {
  struct Case {
    const char* user;
    const char* password;
    int status;
  };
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
  EXPECT_FALSE(r->Send());
  EXPECT_EQ(r->Status(), 0);
  EXPECT_EQ(r->GetallResponseHeaders(), "");
  EXPECT_TRUE(r->ResponseBody().empty());
}

}  // namespace
}  // namespace zl

#include "web/desktop_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/web/web_test_support.h"
#include "web/web_request.h"

namespace zl {
namespace {

TEST(DesktopProxy, ResolverAnswersAsCurlTakesThem) {
  struct Case {
    const char* answer;
    bool usable;
    const char* address;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"direct://", true, "", "", ""},
      {"http://127.0.0.1:3128", true, "http://127.0.0.1:3128", "", ""},
      {"http://proxy.example", true, "http://proxy.example:80", "", ""},
      {"https://proxy.example:8443", true, "https://proxy.example:8443", "", ""},
      {"http://us%20er:p%40ss%3Aw@127.0.0.1:3128", true, "http://127.0.0.1:3128", "us er", "p@ss:w"},
      {"http://only-user@[::1]:3128", true, "http://[::1]:3128", "only-user", ""},
      {"socks5://127.0.0.1:1080", true, "socks5h://127.0.0.1:1080", "", ""},
      {"socks://127.0.0.1:1080", true, "socks5h://127.0.0.1:1080", "", ""},
      {"socks4a://127.0.0.1:1080", true, "socks4a://127.0.0.1:1080", "", ""},
      {"ftp://127.0.0.1:21", false, "", "", ""},
      {"not a uri", false, "", "", ""},
      {"http://", false, "", "", ""},
  };
  for (const Case& c : cases) {
    DesktopProxy proxy{"left", "over", "values"};
    EXPECT_EQ(ProxyFromResolverAnswer(c.answer, proxy), c.usable) << c.answer;
    if (!c.usable) continue;
    EXPECT_EQ(proxy.address, c.address) << c.answer;
    EXPECT_EQ(proxy.user, c.user) << c.answer;
    EXPECT_EQ(proxy.password, c.password) << c.answer;
  }
}

// GIO's resolver gives a list to try in order (a proxy rule "PROXY p:3128;
// DIRECT" reaches us as the first two below): the first that curl can use wins,
// not a later one, not the way round the proxy.
TEST(DesktopProxy, TheFirstUsableAnswerOfTheListWins) {
  struct Case {
    const char* what;
    std::vector<const char*> answers;
    const char* address;  // empty: direct
    const char* user;
  };
  const Case cases[] = {
      {"proxy, then direct", {"http://p.example:3128", "direct://"}, "http://p.example:3128", ""},
      {"direct, then a proxy", {"direct://", "http://p.example:3128"}, "", ""},
      {"two proxies", {"http://a:1@p.example:3128", "socks5://q.example:1080"}, "http://p.example:3128", "a"},
      {"the second after an unknown kind", {"ftp://f.example:21", "https://q.example"}, "https://q.example:443", ""},
      {"the second after one without a host",
       {"http://", "socks4a://s.example:1080", "direct://"},
       "socks4a://s.example:1080",
       ""},
      {"nothing usable", {"ftp://f.example:21", "not a uri"}, "", ""},
      {"an empty list", {}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> answers = c.answers;
    answers.push_back(nullptr);
    const DesktopProxy proxy = FirstUsableProxy(answers.data());
    EXPECT_EQ(proxy.address, c.address) << c.what;
    EXPECT_EQ(proxy.user, c.user) << c.what;
  }
  EXPECT_EQ(FirstUsableProxy(nullptr).address, "");
}

// The proxy environment variables, as a desktop without GNOME's settings gives
// them, for the length of one test.
class ProxyEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getenv("XDG_CURRENT_DESKTOP") != nullptr) unsetenv("XDG_CURRENT_DESKTOP");
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
  }
  void TearDown() override {
    unsetenv("http_proxy");
    ForgetDesktopProxies();
  }
  // As the desktop's settings change: the answers kept so far are forgotten.
  static void Use(const std::string& proxy) {
    setenv("http_proxy", proxy.c_str(), 1);
    ForgetDesktopProxies();
  }
  static void UseNone() {
    unsetenv("http_proxy");
    ForgetDesktopProxies();
  }
};

TEST_F(ProxyEnvironment, EveryRequestFollowsTheDesktopsRuleUnlessTheObjectSaysOtherwise) {
  const std::string proxy_port = std::to_string(Server().ProxyPort());
  struct Case {
    const char* what;
    std::string environment;  // empty: no proxy configured
    int setting;              // -1: SetProxy not called
    int status;
    bool through_proxy;
  };
  const Case cases[] = {
      {"no proxy configured", "", -1, 200, false},
      {"credentials in the address", "http://user:secret@127.0.0.1:" + proxy_port, -1, 200, true},
      {"encoded credentials", "http://%75ser:s%65cret@127.0.0.1:" + proxy_port, -1, 200, true},
      {"no credentials", "http://127.0.0.1:" + proxy_port, -1, 407, true},
      {"setting 0 is the desktop's rule", "http://user:secret@127.0.0.1:" + proxy_port, 0, 200, true},
      {"setting 1 is direct", "http://user:secret@127.0.0.1:" + proxy_port, 1, 200, false},
  };
  for (const Case& c : cases) {
    if (c.environment.empty()) {
      UseNone();
    } else {
      Use(c.environment);
    }
    const RequestObject object = HttpRequest::Create();
    ASSERT_TRUE(object);
    if (c.setting >= 0) {
      ASSERT_TRUE(object->SetProxy(c.setting, ""));
    }
    int status = 0;
    Text returned_headers;
    WebRequest({.url = Server().Url("/_echo"),
                .returned_headers = &returned_headers,
                .status = &status,
                .timeout = 5,
                .request_object = object});
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(TextFind(returned_headers, "X-Via-Test-Proxy: 1") != -1, c.through_proxy) << c.what;
    }
  }
}

// Through the desktop's proxy, as directly: one connection to it for requests
// one after another, to one server or another, and its login given at once
// from the second request on instead of after a 407 each time.
TEST_F(ProxyEnvironment, RequestsThroughTheProxyShareOneConnectionAndPayOneRefusal) {
  TestServer other;
  Use("http://user:secret@127.0.0.1:" + std::to_string(Server().ProxyPort()));
  const auto header = [](const Text& headers, const std::string& name) {
    for (const Text& line : TextSplit(headers, "\r\n")) {
      if (line.starts_with(name + ": ")) return std::string(line.substr(name.size() + 2));
    }
    return std::string("<absent>");
  };
  std::vector<std::string> peers, refused;
  for (const std::string& url :
       {Server().Url("/_echo"), Server().Url("/_echo"), other.Url("/_echo"), Server().Url("/_echo")}) {
    Text returned_headers;
    int status = 0;
    WebRequest({.url = url, .returned_headers = &returned_headers, .status = &status, .timeout = 5});
    ASSERT_EQ(status, 200) << url;
    peers.push_back(header(returned_headers, "X-Proxy-Peer"));
    refused.push_back(header(returned_headers, "X-Proxy-Refused"));
  }
  EXPECT_EQ(peers, std::vector<std::string>(4, peers[0]));
  // The first request learnt that the proxy takes Basic; none asked again.
  EXPECT_EQ(refused, std::vector<std::string>(4, refused[0]));
}

TEST_F(ProxyEnvironment, AnAnswerIsKeptForItsOriginUntilForgotten) {
  const std::string proxy = "http://user:secret@127.0.0.1:" + std::to_string(Server().ProxyPort());
  Use(proxy);
  EXPECT_EQ(ResolveDesktopProxy(Server().Url("/a")).address,
            "http://127.0.0.1:" + std::to_string(Server().ProxyPort()));
  unsetenv("http_proxy");  // not yet seen: the answer for the origin is kept
  EXPECT_EQ(ResolveDesktopProxy(Server().Url("/b?c")).user, "user");
  EXPECT_EQ(ResolveDesktopProxy("http://user@127.0.0.1:" + std::to_string(Server().Port()) + "/d").user, "user");
  ForgetDesktopProxies();
  EXPECT_EQ(ResolveDesktopProxy(Server().Url("/a")).address, "");
}

TEST_F(ProxyEnvironment, AProxyGivenToTheObjectWinsOverTheDesktops) {
  Use("http://127.0.0.1:9");  // discard: nothing answers there
  int status = 0;
  Text returned_headers;
  WebRequest({.url = Server().Url("/_echo"),
              .returned_headers = &returned_headers,
              .status = &status,
              .proxy = Text("127.0.0.1:" + std::to_string(Server().ProxyPort())),
              .timeout = 5,
              .proxy_user = Text(kProxyUser),
              .proxy_password = Text(kProxyPassword)});
  EXPECT_EQ(status, 200);
  EXPECT_NE(TextFind(returned_headers, "X-Via-Test-Proxy: 1"), -1);
}

}  // namespace
}  // namespace zl

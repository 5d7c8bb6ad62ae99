// The HEAD requests a download makes of its own, through the program's request
// object, against the local test server: the server's name byte for byte, where
// redirects leave the web. Their end is in head_request_end_test.cpp.

#include "downloads/head_request.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/test_server.h"
#include "web/web_request.h"

namespace zl::gtk {
namespace {

// The requests' threads are joined once every test has run, as at the program's end.
class EndRequests : public testing::Environment {
 public:
  void TearDown() override { EndHeadRequests(); }
};
testing::Environment* const kEndRequests = testing::AddGlobalTestEnvironment(new EndRequests);

// Runs the main context until `done` or `timeout`; the answer, or none.
std::optional<std::string> Await(void (*ask)(const std::string&, const std::string&, std::function<void(std::string)>),
                                 const std::string& url, std::chrono::milliseconds timeout) {
  std::optional<std::string> answer;
  ask(url, "zl-test-agent", [&answer](std::string bytes) { answer = std::move(bytes); });
  const gint64 deadline = g_get_monotonic_time() + timeout.count() * 1000;
  while (!answer && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return answer;
}

TEST(HeadRequestTest, TheServersNameByteForByte) {
  TestServer server;
  // filename="竹.zip" in code page 936: bytes libsoup would turn into U+FFFD.
  const std::string url =
      server.Url("/_body?size=10&header=Content-Disposition:%20attachment;%20filename=%22%D6%F1.zip%22");
  EXPECT_EQ(Await(FetchRawDisposition, url, std::chrono::seconds(10)),
            std::optional<std::string>("attachment; filename=\"\xD6\xF1.zip\""));
  // None sent, or an error status: nothing.
  EXPECT_EQ(Await(FetchRawDisposition, server.Url("/_body?size=10"), std::chrono::seconds(10)), "");
  EXPECT_EQ(Await(FetchRawDisposition,
                  server.Url("/_body?status=404&header=Content-Disposition:%20attachment;%20filename=x.zip"),
                  std::chrono::seconds(10)),
            "");
}

// What the server saw at `path` (its /_headers or /_count answer), through a GET of the test's own.
std::string ServerSaw(const TestServer& server, const std::string& query) {
  const Bytes body = WebRequest({.url = server.Url(query)});
  return std::string(body.begin(), body.end());
}

TEST(HeadRequestTest, GoesAsAHeadWithTheBrowsersAgent) {
  TestServer server;
  ASSERT_TRUE(Await(FetchRawDisposition, server.Url("/_echo"), std::chrono::seconds(10)));
  EXPECT_NE(ServerSaw(server, "/_headers?path=/_echo").find("User-Agent: zl-test-agent\r\n"), std::string::npos);
  EXPECT_EQ(ServerSaw(server, "/_count?path=/_echo"), "1");
}

struct RedirectCase {
  const char* name;
  // The first address's path, given the server's own http root ("http://127.0.0.1:PORT").
  std::string (*path)(const std::string& root);
  const char* off_the_web;  // where the walk ends off the web; empty: it stays on it
};

std::string Escaped(const std::string& url) {
  gchar* escaped = g_uri_escape_string(url.c_str(), nullptr, FALSE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

const RedirectCase kRedirects[] = {
    {"StraightToAFile", [](const std::string&) -> std::string { return "/_redirect?code=302&to=file:///etc/passwd"; },
     "file:///etc/passwd"},
    {"ThroughTwoHops",
     [](const std::string& root) -> std::string {
       return "/_redirect?code=301&to=" + Escaped(root + "/_redirect?code=307&to=ftp://127.0.0.1:1/x.zip");
     },
     "ftp://127.0.0.1:1/x.zip"},
    // A Location relative to the address it came from.
    {"RelativeHop",
     [](const std::string&) -> std::string {
       return "/_redirect?code=302&to=" + Escaped("/_redirect?code=302&to=file:///x");
     },
     "file:///x"},
    {"StaysOnTheWeb",
     [](const std::string& root) -> std::string { return "/_redirect?code=302&to=" + Escaped(root + "/_echo"); }, ""},
    // Ten hops at most: a loop ends the walk with nothing found.
    {"Loop", [](const std::string&) -> std::string { return std::string("/_loop"); }, ""},
};

class RedirectWalkTest : public testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectWalkTest, FindsWhereTheRedirectsLeaveTheWeb) {
  const RedirectCase& c = GetParam();
  TestServer server;
  const std::string root = server.Url("");
  EXPECT_EQ(Await(FindRedirectOffTheWeb, root + c.path(root), std::chrono::seconds(20)),
            std::optional<std::string>(c.off_the_web));
}

INSTANTIATE_TEST_SUITE_P(Redirects, RedirectWalkTest, testing::ValuesIn(kRedirects),
                         [](const testing::TestParamInfo<RedirectCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zl::gtk

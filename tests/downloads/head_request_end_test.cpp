// The end of the download's own HEAD requests when the program ends: a
// program of its own, as the end is for good.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "downloads/head_request.h"
#include "tests/support/test_server.h"
#include "web/web_request.h"

namespace zl::gtk {
namespace {

// How many requests the server has seen at `path`, through a GET of the test's own.
std::string SeenAt(const TestServer& server, const std::string& path) {
  const Bytes body = WebRequest({.url = server.Url("/_count?path=" + path)});
  return std::string(body.begin(), body.end());
}

// A request still waiting when the program ends is stopped and its thread
// joined at once, its answer never given; later ones do not start. (A
// program of its own: ending the requests is for good.)
TEST(HeadRequestEndTest, EndingStopsWhatStillWaits) {
  TestServer server;
  bool answered = false;
  FetchRawDisposition(server.Url("/_echo?delay_ms=30000"), "", [&answered](std::string) { answered = true; });
  // The request has reached the server before the end.
  const gint64 deadline = g_get_monotonic_time() + 10'000'000;
  while (SeenAt(server, "/_echo") != "1" && g_get_monotonic_time() < deadline) g_usleep(10'000);
  ASSERT_EQ(SeenAt(server, "/_echo"), "1");
  const auto started = std::chrono::steady_clock::now();
  EndHeadRequests();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the end waited for the server";
  bool later = false;
  FetchRawDisposition(server.Url("/_echo"), "", [&later](std::string) { later = true; });
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(later);
}

}  // namespace
}  // namespace zl::gtk

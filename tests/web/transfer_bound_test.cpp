// The bound on a whole request: a body that keeps moving, however slowly, ends
// with its reason once the bound is spent.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/web/web_test_support.h"
#include "web/http_request.h"

namespace zl {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(TransferBound, ASteadyTrickleEndsAtTheBoundNotAtTheStallClock) {
  // 16 bytes every 100 ms for 100 s: the stall clock never runs out.
  const std::string trickle = Server().Url("/_drip?chunks=1000&interval_ms=100&chunk_size=16");
  struct Case {
    const char* what;
    milliseconds bound;
    std::string url;
    bool completes;
  };
  const Case cases[] = {
      {"a trickle outlasting the bound", milliseconds(1500), trickle, false},
      {"a quick body within it", milliseconds(1500), Server().Url("/_body?size=1000"), true},
  };
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->SetTransferBound(milliseconds(-1)));
    ASSERT_TRUE(r->SetTransferBound(c.bound));
    ASSERT_TRUE(r->SetTimeouts(0, 5000, 5000, 5000));
    ASSERT_TRUE(r->Open("GET", c.url));
    const auto start = Clock::now();
    EXPECT_EQ(r->Send(), c.completes) << c.what;
    const auto took = Clock::now() - start;
    if (c.completes) {
      EXPECT_EQ(r->ResponseBody().size(), 1000u) << c.what;
      continue;
    }
    EXPECT_EQ(r->LastFailure(), SendFailure::kTimedOut) << c.what;
    EXPECT_TRUE(r->ResponseBody().empty()) << c.what;
    EXPECT_NE(TextFind(r->FailureText(), "timed out"), -1) << r->FailureText();
    // libcurl's own clock may call the bound a fraction of a millisecond early.
    EXPECT_GE(took, c.bound - milliseconds(5)) << c.what;
    // Far short of the trickle's 100 s, at any load.
    EXPECT_LT(took, std::chrono::seconds(30)) << c.what;
  }
}

// A low-speed bound ends a trickle below its rate within about its window, and
// lets a body above it take several windows.
TEST(TransferBound, ALowSpeedBoundEndsATrickleAndLetsASlowLineFinish) {
  struct Case {
    const char* what;
    std::string url;
    bool completes;
  };
  const Case cases[] = {
      // 160 bytes a second for 100 s.
      {"below the rate", Server().Url("/_drip?chunks=1000&interval_ms=100&chunk_size=16"), false},
      // 2,000 bytes a second for 5 s: more than twice the window.
      {"above the rate", Server().Url("/_drip?chunks=50&interval_ms=100&chunk_size=200"), true},
  };
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->SetLowSpeedBound(1000, std::chrono::seconds(2)));
    ASSERT_TRUE(r->SetTimeouts(0, 5000, 5000, 5000));
    ASSERT_TRUE(r->Open("GET", c.url));
    const auto start = Clock::now();
    EXPECT_EQ(r->Send(), c.completes) << c.what << ": " << r->FailureText();
    const auto took = Clock::now() - start;
    if (c.completes) {
      EXPECT_EQ(r->ResponseBody().size(), 10000u) << c.what;
      EXPECT_GE(took, std::chrono::milliseconds(4500)) << c.what;
      continue;
    }
    EXPECT_EQ(r->LastFailure(), SendFailure::kTimedOut) << c.what;
    EXPECT_LT(took, std::chrono::seconds(30)) << c.what;
  }
}

// What arrived of a body that was cut is kept only when asked for.
TEST(TransferBound, ACutBodyIsKeptForTheNextRequestWhenAskedTo) {
  for (const bool keep : {false, true}) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    r->SetKeepCutBody(keep);
    // 1,000 bytes announced, the connection closed after the first 500.
    ASSERT_TRUE(r->Open("GET", Server().Url("/_body?size=500&length=1000")));
    EXPECT_FALSE(r->Send());
    EXPECT_EQ(r->CutStatus(), keep ? 200 : 0);
    EXPECT_EQ(r->TakeCutBody().size(), keep ? 500u : 0u);
    EXPECT_EQ(TextFind(r->CutHeaders(), "Content-Length: 1000") != -1, keep) << r->CutHeaders();
  }
}

}  // namespace
}  // namespace zl
